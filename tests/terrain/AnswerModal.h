#pragma once
// Answers a modal dialog the code under test opens and runs in its own
// event loop.
//
//   auto poll = testsupport::answerModal<QMessageBox>([](QMessageBox& box) { box.accept(); });
//   view.saveScreenshot();   // opens the box; the poll answers it

#include <QApplication>
#include <QTimer>

#include <functional>
#include <memory>

namespace testsupport {

// Runs the answer on the next modal dialog of the type once it is up (the
// answer closes it); sets *answered when it ran. Polls every 20 ms until
// then; the poll ends with the returned timer.
template <typename Dialog>
std::unique_ptr<QTimer> answerModal(std::function<void(Dialog&)> answer, bool* answered = nullptr)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(20);
    QTimer* poll = timer.get();
    QObject::connect(poll, &QTimer::timeout, [poll, answer, answered] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            poll->stop();
            if (answered)
                *answered = true;
            answer(*dialog);
        }
    });
    timer->start();
    return timer;
}

} // namespace testsupport
