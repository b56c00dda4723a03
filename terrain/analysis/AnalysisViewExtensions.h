#pragma once
// Installs the analysis library's services of the view (its dialogs, the
// shape panel's profile and player links) into viewExtensions().

void installAnalysisViewExtensions();
