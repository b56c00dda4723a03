#pragma once
// Installs the GPX export of the view's objects into viewExtensions().

void installGpxViewExtensions();
