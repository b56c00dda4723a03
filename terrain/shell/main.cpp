#include "terrain/shell/ApplicationStarter.h"

int main(int argc, char** argv)
{
    return runProgram(argc, argv);
}
