#pragma once
// Joins the program's libraries: the services that the view asks of the
// libraries above it (analyses, the user's objects, GPX, the network
// client) are installed into its record (terrain/widget/ViewExtensions.h).
// Called once at start, before the first view is made; again does no harm.

void installProgramParts();
