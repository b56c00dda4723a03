#pragma once
// A row of player buttons (rewind, stop, pause, play, record, fast forward,
// options) drawn as image buttons. The panel does nothing by itself: each
// click runs a virtual handler (onPlay() ...) whose base version emits the
// matching signal with the panel as sender; a subclass does its own work
// first and then calls the base version. The bit mask given at
// construction says which buttons exist; the panel's object name is the
// INI section of their pictures:
//
//   auto* panel = new VCRPanelWidget(parent, "FOLLOW_PATH_WIDGET", VCRPanelWidget::Play | VCRPanelWidget::Stop);
//   // pictures: FOLLOW_PATH_WIDGET/PlayButton_NORMAL, ..._DISABLED, ..._PRESSED, ..._HOVER
//
// A button without a readable picture shows its text. Texts, tool tips and
// the one-key shortcuts (R, S, A, P, C, F, O) are set again on every
// language change. GUI thread only.

#include <QList>
#include <QWidget>

class QImageButton;

class VCRPanelWidget : public QWidget {
    Q_OBJECT
public:
    enum Button {
        Play = 0x01,
        Stop = 0x02,
        Pause = 0x04,
        Rewind = 0x08,
        FastForward = 0x10,
        Record = 0x20,
        Options = 0x40,
        AllButtons = 0x7F
    };

    VCRPanelWidget(QWidget* parent, const char* name, int buttons);

    int buttonMask() const { return m_buttons; }
    // The button of one bit; null when it does not exist.
    QImageButton* button(Button which) const;
    // The buttons in the order of the row.
    const QList<QImageButton*>& buttonList() const { return m_buttonList; }

    // Enables or disables every existing button whose bit is set.
    virtual void setButtonsEnabled(int buttons, bool enabled);
    // The four state pictures from the INI keys prefix + "_NORMAL",
    // "_DISABLED", "_PRESSED", "_HOVER"; an empty prefix means the panel's
    // name, "/" and the button's name. False for a null button or when the
    // normal picture cannot be read.
    virtual bool loadButtonImages(QImageButton* button, const QString& prefix);
    // Texts, shortcuts and tool tips of the existing buttons.
    virtual void retranslate();

public Q_SLOTS:
    virtual void onRewind();
    virtual void onStop();
    virtual void onPause();
    virtual void onPlay();
    virtual void onRecord();
    virtual void onFastForward();
    virtual void onOptions();

Q_SIGNALS:
    void play(VCRPanelWidget* sender);
    void stop(VCRPanelWidget* sender);
    void pause(VCRPanelWidget* sender);
    void fastForward(VCRPanelWidget* sender);
    void rewind(VCRPanelWidget* sender);
    void record(VCRPanelWidget* sender);
    void options(VCRPanelWidget* sender);

protected:
    virtual void createButtons(int buttons);
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Each text button at least as wide as its text, the font stepped down
    // (not below 7 points) while the row does not fit.
    void fitTexts();
    bool m_fitting = false;
    int m_buttons;
    QImageButton* m_play = nullptr;
    QImageButton* m_stop = nullptr;
    QImageButton* m_pause = nullptr;
    QImageButton* m_fastForward = nullptr;
    QImageButton* m_rewind = nullptr;
    QImageButton* m_record = nullptr;
    QImageButton* m_options = nullptr;
    QList<QImageButton*> m_buttonList;
};
