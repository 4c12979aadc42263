// One executable for the hex edit control's model and widget tests.

#include <QApplication>

int RunHexEditModelTests(int argc, char** argv);
int RunHexEditWidgetTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int nFailed = RunHexEditModelTests(argc, argv);
    nFailed += RunHexEditWidgetTests(argc, argv);
    return nFailed == 0 ? 0 : 1;
}
