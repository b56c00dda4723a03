#pragma once
// Installs the user-object layer's services of the view (opening the user's
// objects for it) into viewExtensions().

void installUserObjectsViewExtensions();
