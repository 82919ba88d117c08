#include "app/QuillnestApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("com.Quillnest.App"));
    QApplication::setApplicationName(QStringLiteral("Quillnest"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillnest"));

    QuillnestApp quillnest;
    quillnest.show();
    return app.exec();
}
