#pragma once
// Describes the machine in the start-up log: processor and operating system.

void logSystemInfo();
