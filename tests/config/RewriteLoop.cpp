// A helper for the kill test: changes country and language over and over in a game folder,
// rewriting its Update.inf each time, until it is killed.
#include "config/Configuration.h"
#include "config/CountryChange.h"
#include "launcher/ConfigurationView.h"
#include "script/ScriptEngine.h"

#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2 || chdir(argv[1]) != 0) {
        std::fprintf(stderr, "usage: rewrite_loop GAMEFOLDER\n");
        return 2;
    }
    script::ScriptEngine::Start();
    config::SetScriptView(&launcher::ConfigurationView());
    std::u16string windowName;
    config::LoadConfiguration(windowName, u"", u"");
    for (unsigned round = 0;; ++round) {
        bool english = round % 2 == 0;
        config::ApplyCountryAndLanguage(
            english ? u"english" : u"german", english ? u"en" : u"de", windowName);
    }
}
