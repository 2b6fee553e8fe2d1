// Ombrel with the real hidapi.
#include "app/startup.h"

int main(int argc, char *argv[])
{
    return Startup::run(argc, argv);
}
