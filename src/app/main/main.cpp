// The VEXA control centre.
#include "app/app_start.h"

int main(int argc, char **argv)
{
    AppExit(AppMain(argc, argv));
}
