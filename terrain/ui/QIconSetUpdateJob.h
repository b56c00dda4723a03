#pragma once
// Icons of actions and tool buttons drawn from four image files named in
// the INI store under one key prefix:
//   prefix + "_ACTIVE"   normal mode, on state
//   prefix + "_NORMAL"   normal mode, off state
//   prefix + "_PRESSED"  active mode, on state
//   prefix + "_HOVER"    active mode, off state (the mouse over it)
// The job builds the icon once when it is made and again whenever one of the
// files is updated (a download replaced it), and hands it to its target.
//
//   auto* job = new ActionIconSetUpdateJob("BUTTON_FULLSCREEN", action);
//   if (!FileUpdateJobRegistry::instance()->submitJob(job))
//       delete job;
//
// Jobs run on the GUI thread (the toolkit registry posts them there). The
// target may go away before the job: the job then does nothing.

#include "foundation/FileUpdateJob.h"

#include <QIcon>
#include <QPointer>

#include <string>

class QAction;
class QImageButton;

class QIconSetUpdateJob : public FileUpdateJob {
public:
    // The job type shared by every picture job of the user interface.
    static int iconSetJobType();

    QIconSetUpdateJob(std::string keyPrefix, int jobType);

    void execute(const std::string& fileName) override;
    std::set<std::string> fileNames() const override;

    // The icon of the four images as they are on disk now; states whose key
    // is missing or whose file is not found are left out.
    QIcon buildIcon() const;
    const std::string& keyPrefix() const { return m_keyPrefix; }

protected:
    virtual void apply(const QIcon& icon) = 0;

private:
    std::string m_keyPrefix;
};

class ActionIconSetUpdateJob : public QIconSetUpdateJob {
public:
    ActionIconSetUpdateJob(std::string keyPrefix, QAction* action);

protected:
    void apply(const QIcon& icon) override;

private:
    QPointer<QAction> m_action;
};

// The same for a picture button: its state images come from the icon.
class ImageButtonIconSetUpdateJob : public QIconSetUpdateJob {
public:
    ImageButtonIconSetUpdateJob(std::string keyPrefix, QImageButton* button);

protected:
    void apply(const QIcon& icon) override;

private:
    QPointer<QImageButton> m_button;
};
