// One executable for the protocol's tests. "test_protocol TestReplies [args]"
// runs one class with Qt Test's usual arguments; without a class name all run.
#include <QCoreApplication>

#include <cstring>
#include <utility>

int runRequestTests(int argc, char **argv);
int runReplyTests(int argc, char **argv);
int runReplyWaitTests(int argc, char **argv);
int runReplyFuzzTests(int argc, char **argv);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::pair<const char *, int (*)(int, char **)> classes[] = {
        { "TestRequests", runRequestTests },
        { "TestReplies", runReplyTests },
        { "TestReplyWait", runReplyWaitTests },
        { "TestReplyFuzz", runReplyFuzzTests },
    };
    if (argc > 1) {
        for (const auto &[name, run] : classes) {
            if (std::strcmp(argv[1], name) == 0) {
                argv[1] = argv[0];
                return run(argc - 1, argv + 1);
            }
        }
    }
    int failed = 0;
    for (const auto &[name, run] : classes)
        failed += run(argc, argv);
    return failed;
}
