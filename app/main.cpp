#include "commandline.h"

int main(int argc, char **argv)
{
    return hvi::runProgram(argc, argv);
}
