#pragma once
// Reached from the side.
