// The program tests' eyes: saves what the X display shows, as a user sees
// it, into a PNG file.
//
//   screengrab OUT.png [X Y WIDTH HEIGHT]
//
// The whole screen, or the given rectangle of it. Exit code 0 when the
// picture was saved, 1 otherwise.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 6) {
        std::fputs("usage: screengrab OUT.png [X Y WIDTH HEIGHT]\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1;
    int x = 0, y = 0, width = -1, height = -1;
    if (argc == 6) {
        x = std::atoi(argv[2]);
        y = std::atoi(argv[3]);
        width = std::atoi(argv[4]);
        height = std::atoi(argv[5]);
    }
    const QPixmap picture = screen->grabWindow(0, x, y, width, height);
    return !picture.isNull() && picture.toImage().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
