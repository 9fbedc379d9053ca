#include "application.h"

int main(int argc, char **argv)
{
    return hvi::runApplication(argc, argv);
}
