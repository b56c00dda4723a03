#pragma once
// A mix-in for widgets that rebuild their texts when the user changes the
// language: the widget derives from a QWidget class and from
// TranslatableWidget, implements retranslate(), and hands itself to the
// mix-in's constructor.
//
//   class PlayerWidget : public QWidget, public TranslatableWidget {
//   public:
//       PlayerWidget() : TranslatableWidget(this) {}
//       void retranslate() override { m_play->setText(tr("Abspielen")); }
//   };
//
// GUI thread only.

#include <QObject>

#include <memory>

class QEvent;
class QWidget;

class TranslateCallReceiver {
public:
    virtual ~TranslateCallReceiver() = default;
    virtual void retranslate() = 0;
};

// Calls retranslate() of its receiver on every language change of the
// watched widget; never consumes an event.
class TranslateEventFilter : public QObject {
public:
    explicit TranslateEventFilter(TranslateCallReceiver* receiver)
        : m_receiver(receiver)
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TranslateCallReceiver* m_receiver;
};

class TranslatableWidget : public TranslateCallReceiver {
public:
    explicit TranslatableWidget(QWidget* widget);
    ~TranslatableWidget() override;
    TranslatableWidget(const TranslatableWidget&) = delete;
    TranslatableWidget& operator=(const TranslatableWidget&) = delete;

private:
    std::unique_ptr<TranslateEventFilter> m_filter;
};
