#pragma once
// A planted header of a lower part.
struct Thing {};
