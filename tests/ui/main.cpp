// One executable for the main window's tests. The settings store lives in a
// temporary XDG_CONFIG_HOME, set before anything reads it.
#include "TestApp.h"

#include <QApplication>

int runLayoutTests(int argc, char **argv);
int runBehaviourTests(int argc, char **argv);
int runMonitorTests(int argc, char **argv);
int runPanelTests(int argc, char **argv);
int runSettingsTests(int argc, char **argv);
int runMenuTests(int argc, char **argv);

int main(int argc, char **argv)
{
    TestApp app(argc, argv);
    if (!app.isValid())
        return 1;
    int failed = 0;
    for (auto run : { runLayoutTests, runBehaviourTests, runMonitorTests, runPanelTests,
                      runSettingsTests, runMenuTests })
        failed += run(argc, argv);
    return failed;
}
