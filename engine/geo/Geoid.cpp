/*
 * Looks up the height of the geoid above the ellipsoid in a grid file through PROJ. The free
 * functions forward to one process-wide object, which opens the grid on the first query and keeps
 * it for later ones. Its mutex covers the folder, the PROJ objects and the tried flag, so queries
 * from several threads run one after another. Changing the folder only closes the grid; the next
 * query opens it again.
 */
#include "engine/geo/Geoid.h"
#include "foundation/Angles.h"

#include "foundation/Log.h"

#include <proj.h>

#include <cmath>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

using angles::degToRad;
const char* const geoidGrid = "egm96_15.gtx";

// The geoid operation: orthometric height 0 shifted to the ellipsoidal
// height of the geoid surface (+multiplier=1 adds the grid's undulation).
// Opened on the first query, again after the folder changed; a PROJ object
// serves one thread at a time, so every use holds the lock.
class GeoidGrid {
public:
    // Never released: queries may come until the very end of the process.
    static GeoidGrid& instance()
    {
        static GeoidGrid* const grid = new GeoidGrid;
        return *grid;
    }

    bool query(double latitude, double longitude, double& height)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flag is set even when opening fails, so a missing grid is searched for and logged
        // once, not on every query, until setFolder resets it.
        if (!m_tried)
            open();
        if (!m_pj)
            return false;
        // PROJ takes longitude first and both angles in radians: latitude 45, longitude 10 goes in
        // as (0.1745, 0.7854). With an input height of 0, the z that comes out is the geoid height
        // itself.
        const PJ_COORD result
            = proj_trans(m_pj, PJ_FWD, proj_coord(longitude * degToRad, latitude * degToRad, 0.0, 0.0));
        // PROJ reports a failed transformation as infinite coordinates. The caller's height is
        // left as it was.
        if (!std::isfinite(result.xyz.z)) {
            logging::warning(logging::Normal)
                << "geoidHeight: no geoid height at latitude " << latitude << ", longitude " << longitude;
            return false;
        }
        height = result.xyz.z;
        return true;
    }

    void setFolder(const std::string& folder)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_folder = folder;
        close();
    }

    std::string folder()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_folder;
    }

private:
    GeoidGrid() = default;

    // The geoid folder first, then PROJ's own search path.
    std::vector<std::string> searchPaths() const
    {
        std::vector<std::string> paths { m_folder };
        const char* own = proj_info().searchpath;
        std::istringstream in(own ? own : "");
        std::string path;
        while (std::getline(in, path, ':'))
            if (!path.empty())
                paths.push_back(path);
        return paths;
    }

    void open()
    {
        m_tried = true;
        const std::vector<std::string> paths = searchPaths();
        // These pointers borrow the strings in paths, which must stay unchanged until PROJ has
        // been given them.
        std::vector<const char*> pathPointers;
        for (const std::string& p : paths)
            pathPointers.push_back(p.c_str());
        m_context = proj_context_create();
        // PROJ's own messages are silenced because a failure is logged below, together with the
        // folders searched.
        proj_log_level(m_context, PJ_LOG_NONE);
        proj_context_set_search_paths(m_context, static_cast<int>(pathPointers.size()), pathPointers.data());
        const std::string definition = std::string("+proj=vgridshift +grids=") + geoidGrid + " +multiplier=1";
        m_pj = proj_create(m_context, definition.c_str());
        if (!m_pj) {
            std::string searched;
            for (const std::string& p : paths)
                searched += (searched.empty() ? "" : ", ") + p;
            logging::error() << "geoidHeight: the geoid grid \"" << geoidGrid << "\" could not be opened ("
                             << proj_context_errno_string(m_context, proj_context_errno(m_context))
                             << "); searched " << searched << ". Geoid heights are reported as 0.";
        }
    }

    void close()
    {
        // The operation goes before the context it was created in. Clearing the pointers and the
        // flag afterwards is what lets the next query open the grid again.
        if (m_pj)
            proj_destroy(m_pj);
        if (m_context)
            proj_context_destroy(m_context);
        m_pj = nullptr;
        m_context = nullptr;
        m_tried = false;
    }

    std::mutex m_mutex;
    std::string m_folder = "./geoids";
    bool m_tried = false;
    PJ_CONTEXT* m_context = nullptr;
    PJ* m_pj = nullptr;
};

} // namespace

bool queryGeoidHeight(double latitude, double longitude, double& height)
{
    return GeoidGrid::instance().query(latitude, longitude, height);
}

double geoidHeight(double latitude, double longitude)
{
    double height = 0.0;
    // A failed query and a true height of 0 look alike here; callers that must tell them apart use
    // queryGeoidHeight.
    return queryGeoidHeight(latitude, longitude, height) ? height : 0.0;
}

// The datum has no influence: every datum gets the height from the same grid.
double geoidHeight(const Datum&, double latitude, double longitude)
{
    return geoidHeight(latitude, longitude);
}

void setGeoidFolder(const std::string& folder)
{
    GeoidGrid::instance().setFolder(folder);
}

std::string geoidFolder()
{
    return GeoidGrid::instance().folder();
}
