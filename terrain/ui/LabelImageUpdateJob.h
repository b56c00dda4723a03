#pragma once
// A label that shows an image file and shows it again whenever the file is
// updated (a download replaced it).
//
//   setLabelImageWithUpdateJob(label, "panel_logo.png");
//
// GUI thread only; the job runs there and does nothing once the label is gone.

#include "foundation/FileUpdateJob.h"

#include <QPointer>

#include <string>

class QLabel;

class LabelImageUpdateJob : public FileUpdateJob {
public:
    static int labelImageJobType();

    LabelImageUpdateJob(QLabel* label, std::string imageName);

    void execute(const std::string& fileName) override;
    std::set<std::string> fileNames() const override;

private:
    QPointer<QLabel> m_label;
    std::string m_imageName;
};

// Shows the image (found through the image loader; a missing file leaves the
// label empty) and registers a job that reloads it.
void setLabelImageWithUpdateJob(QLabel* label, const std::string& imageName);
