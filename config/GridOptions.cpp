/*
 * Keeps the grid settings in one function-local static, built on the first call.
 */
#include "config/GridOptions.h"

GridOptions& GridOptions::instance()
{
    static GridOptions options;
    return options;
}
