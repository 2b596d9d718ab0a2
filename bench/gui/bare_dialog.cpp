// The yardstick of the generator window's start-up: a bare Qt dialog of the same size with one
// button, shown as soon as the application object stands.
#include <QApplication>
#include <QDialog>
#include <QPushButton>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Bare dialog"));
    dialog.resize(635, 686);
    new QPushButton(QStringLiteral("Load Image"), &dialog);
    dialog.show();
    return app.exec();
}
