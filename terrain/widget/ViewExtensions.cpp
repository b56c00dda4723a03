/*
 * Builds the shared record on first call, so early installers find it ready.
 */
#include "terrain/widget/ViewExtensions.h"

ViewExtensions& viewExtensions()
{
    static ViewExtensions extensions;
    return extensions;
}
