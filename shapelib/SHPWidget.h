#pragma once
// The vector-layer panel as the engine widget uses it: its list view (and
// through it the shape renderer), the follow-path player, the height-profile
// panel and the search widget it carries, its blend slider and channel
// chooser, its own delayed tooltips, and the signals with which it reports
// clicks on objects and asks for tooltips over the view. The vector-layer
// interface derives the full panel from this class; here the panels are
// plain widgets handed in, the slider and chooser are the two signals
// blendValueChanged and channelChanged. An object's page is its link, in
// the pop-up window of pages or the desktop's browser; the GPX export is
// handed to the exporter the application installs (the GPX writer lives
// above the vector layer).
//
//   shp::SHPWidget panel(&list);
//   panel.connectBlendLayer(&engineWidget);   // slider -> setTextureBlending
//   panel.setBlendValue(40);
//
// GUI thread only.

#include "foundation/Vector.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QUrl;

namespace shp {

class SHPListView;
class SHPObjectHtmlPage;
class SHPObject;
class SHPShapefile;
class SHPShapefileRenderer;

// The name search over the object entries of the layer tree.
class SHPSearchWidget : public QWidget {
    Q_OBJECT
public:
    explicit SHPSearchWidget(QWidget* parent = nullptr)
        : QWidget(parent)
    {
    }
    // Re-reads the object entries; counted, so that callers see it ran.
    virtual void rebuild() { ++m_rebuilds; }
    int rebuildCount() const { return m_rebuilds; }

private:
    int m_rebuilds = 0;
};

class SHPWidget : public QWidget {
    Q_OBJECT
public:
    // The list view is not owned; it may be null.
    explicit SHPWidget(SHPListView* listView = nullptr, QWidget* parent = nullptr);
    ~SHPWidget() override;

    // The process-wide panel: the first one made that still exists.
    static SHPWidget* instance();

    SHPListView* listView() const { return m_listView; }
    // Opens a shapefile into the layer tree (its groups and objects), its
    // coordinates deciphered when enciphered, with a bounding-box tree of
    // that depth (0: the file's own); null (logged) when it does not open.
    SHPShapefile* openShapefile(const std::string& path, bool enciphered, unsigned bboxDepth);
    // The renderer of the list's files (null without list or renderer).
    SHPShapefileRenderer* shapeRenderer() const;

    // Panels the vector layer carries (not owned; each may be null).
    void setFollowPathPlayer(QWidget* player) { m_followPathPlayer = player; }
    QWidget* followPathPlayer() const { return m_followPathPlayer; }
    void setHeightProfilePanel(QWidget* panel) { m_heightProfilePanel = panel; }
    QWidget* heightProfilePanel() const { return m_heightProfilePanel; }
    void setSearchWidget(SHPSearchWidget* search) { m_searchWidget = search; }
    SHPSearchWidget* searchWidget() const { return m_searchWidget; }

    // Hands the blend slider and the channel chooser to an engine widget
    // (its slots setTextureBlending(int) and
    // setTextureBlendingChannels(std::string,std::string)); null detaches
    // them. Nothing when that widget holds them already.
    void connectBlendLayer(QObject* engineWidget);
    QObject* blendLayerTarget() const { return m_blendTarget; }
    // The slider moved / the chooser chose a pair of channels.
    void setBlendValue(int value);
    void chooseChannels(const std::string& first, const std::string& second);
    // The value textureBlendingChanged showed last (-1: none yet).
    int shownBlendValue() const { return m_shownBlendValue; }

    // True stops the panel's own delayed tooltips, false lets them run.
    void suppressOwnToolTips(bool suppress) { m_ownToolTipsSuppressed = suppress; }
    bool ownToolTipsSuppressed() const { return m_ownToolTipsSuppressed; }

    // The object as a GPX file: handed to the installed exporter (which
    // asks for the file and writes it); without one only a log line.
    virtual void exportToGPX(SHPObject* object);
    using GpxExporter = std::function<void(SHPObject* object)>;
    // An empty function uninstalls.
    void setGpxExporter(GpxExporter exporter) { m_gpxExporter = std::move(exporter); }
    bool hasGpxExporter() const { return bool(m_gpxExporter); }
    // The object's page: nothing without an object or a link (the field
    // "LINK"); with ADVERTISMENT_DIALOG and ADVERTISMENT_SHOW_EXTERNAL_LINK
    // both on, showPageRequested with the link's page (the receiver owns
    // it), else the link opened by the desktop's default handler.
    virtual void showObjectPage(SHPObject* object);
    // How a link is opened (tests record it); an empty function restores
    // the desktop's default handler. Process-wide.
    using UrlOpener = std::function<bool(const QUrl& url)>;
    static void setUrlOpener(UrlOpener opener);
    // The panel of shape commands beside the list (not owned; null: none).
    // Full screen carries it into the view's bar while it is shown.
    QWidget* shapePanel() const { return m_shapePanel; }
    void setShapePanel(QWidget* panel) { m_shapePanel = panel; }

public Q_SLOTS:
    // Asks the user for a shapefile and opens it into the layer tree.
    void openShapefile();
    virtual void textureBlendingChanged(int value) { m_shownBlendValue = value; }
    // The shape panel's own command: asks for a flight along the list's
    // current object (followPathRequested).
    virtual void followSelectedPath();

Q_SIGNALS:
    void itemClicked(shp::SHPObject* object, Qt::MouseButton button, Vector3f position);
    void toolTipToHide();
    void relativeToolTipToShow(QPoint position, QString text, Vector4f colour, unsigned fontSize);
    void blendValueChanged(int value);
    void channelChanged(std::string first, std::string second);
    void followPathRequested(shp::SHPObject* object);

Q_SIGNALS:
    // An object was picked in the 3D view: its page (the receiver owns it).
    void showPageRequested(shp::SHPObjectHtmlPage* page);
    // A pick hit nothing.
    void noShapePicked();

private:
    SHPListView* m_listView;
    QPointer<QWidget> m_followPathPlayer;
    QPointer<QWidget> m_heightProfilePanel;
    QPointer<SHPSearchWidget> m_searchWidget;
    QPointer<QObject> m_blendTarget;
    std::string m_firstChannel;
    std::string m_secondChannel;
    int m_shownBlendValue = -1;
    bool m_ownToolTipsSuppressed = false;
    QPointer<QWidget> m_shapePanel;
    GpxExporter m_gpxExporter;
};

} // namespace shp
