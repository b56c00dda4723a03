#pragma once
// What an HTML view tells its listeners. Every notification does nothing by
// default; a listener overrides the ones it needs. Listeners are not owned by
// the view. GUI thread only.

class QString;

namespace shp {

class SHPHtmlWidgetEventListener {
public:
    virtual ~SHPHtmlWidgetEventListener() = default;

    // A page load ended; loaded is false when it failed.
    virtual void documentComplete(bool loaded) { (void)loaded; }
    // Load progress of the running page.
    virtual void progressChanged(int progress, int maximum)
    {
        (void)progress;
        (void)maximum;
    }
    // The view is about to load the address; setting cancel keeps it on its
    // current page.
    virtual void beforeNavigate(const QString& address, bool& cancel)
    {
        (void)address;
        (void)cancel;
    }
    // A notification without arguments; this view does not raise it.
    virtual void commandNotification() {}
    virtual void windowClosing() {}
    virtual void printingFinished() {}
};

} // namespace shp
