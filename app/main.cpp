// clientupdate: the game's patcher and launcher.
#include "launcher/Startup.h"

int main(int argc, char** argv)
{
    return launcher::LauncherMain(argc, argv);
}
