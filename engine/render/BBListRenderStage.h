#pragma once
// BBListRenderStage: a render stage for a list of meshes, each placed by an
// oriented bounding box in render space and loaded on demand. Per frame the
// update culls the boxes against the camera's side planes (and, for boxes
// with a visibility distance, by the distance of their centre) and measures
// the depth range of what is visible; the render draws the loaded meshes of
// the visible boxes and asks for the missing ones through the load-request
// signal, keeping the number of loaded meshes under the resident limit by
// evicting the mesh seen least recently (wall clock). A mesh is handed in
// with setMesh; a null mesh marks a load that failed, which is neither
// counted as loaded nor asked for again until add replaces the entry.
//
// Threads: the frame (onUpdate, onRender) runs on the GUI/GL thread; add and
// setMesh may come from a loader thread. One mutex guards the entries, the
// counts and the depth range. Signals are emitted with the mutex released,
// so a listener may call add or setMesh directly; they are emitted on the
// GL thread, and a listener on another thread must post rather than draw.

#include "engine/gl/Camera.h"
#include "engine/render/RenderStage.h"
#include "foundation/Callback.h"
#include "foundation/Vector.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// A box with its own axes: orientation holds the render-space images of the
// local x, y and z axes (three triples); centre is in the local frame, so
// that the render-space centre is orientation * centre.
struct OrientedBox {
    float orientation[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    Vector3d centre;
    Vector3d halfExtents;
    double radius = 0.0;

    // R * v for a local vector.
    Vector3d toRender(const Vector3d& v) const
    {
        const float* r = orientation;
        return { r[0] * v.x + r[3] * v.y + r[6] * v.z, r[1] * v.x + r[4] * v.y + r[7] * v.z,
            r[2] * v.x + r[5] * v.y + r[8] * v.z };
    }
    Vector3d renderCentre() const { return toRender(centre); }
    // Corner i: bit 0 selects +x (else -x), bit 1 +y, bit 2 +z.
    Vector3d corner(unsigned i) const
    {
        const Vector3d s((i & 1) ? halfExtents.x : -halfExtents.x, (i & 2) ? halfExtents.y : -halfExtents.y,
            (i & 4) ? halfExtents.z : -halfExtents.z);
        return toRender(centre + s);
    }
    void corners(Vector3d out[8]) const
    {
        for (unsigned i = 0; i < 8; ++i)
            out[i] = corner(i);
    }
};

template <typename Key, typename UserData, typename Mesh>
class BBListRenderStage : public RenderStage {
public:
    using Signal = typename Callback3<BBListRenderStage*, Key, UserData>::Signal;
    // Nanoseconds of the monotonic wall clock.
    using Time = std::int64_t;

    struct Entry {
        OrientedBox box;
        UserData userData;
        std::unique_ptr<Mesh> mesh;
        bool loadRequested = false;
        bool visible = false;
        // The update in which the box was last visible (0: never).
        Time lastVisible = 0;
        // <= 0: unlimited.
        float visibilityDistance = 0.0f;
        // The last load gave no mesh; not asked for again.
        bool loadFailed = false;
    };

    // A limit of 0 (or less) loads without bound and never evicts.
    explicit BBListRenderStage(int residentLimit)
        : m_residentLimit(residentLimit)
    {
    }
    ~BBListRenderStage() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.clear();
    }

    // Emitted on the GL thread with the mutex released.
    Signal loadRequest;
    Signal missingMesh;

    // A new key gets an unloaded entry; an existing one loses its mesh and
    // takes the new box, user data and distance.
    void add(const Key& key, const OrientedBox& box, const UserData& userData, float visibilityDistance)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Entry& entry = m_entries[key];
        if (entry.mesh) {
            entry.mesh.reset();
            --m_residentCount;
        }
        entry.box = box;
        entry.userData = userData;
        entry.visibilityDistance = visibilityDistance;
        entry.loadRequested = false;
        entry.loadFailed = false;
    }

    // Hands in the loaded mesh (owned from here on); null reports a failed
    // load. False for an unknown key (the mesh is then deleted).
    bool setMesh(const Key& key, Mesh* mesh)
    {
        std::unique_ptr<Mesh> owned(mesh);
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            return false;
        Entry& entry = it->second;
        entry.loadRequested = false;
        entry.loadFailed = !owned;
        if (entry.mesh)
            --m_residentCount;
        entry.mesh = std::move(owned);
        if (entry.mesh)
            ++m_residentCount;
        return true;
    }

    void onUpdate(const Camera& camera, const RenderOptions&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Time now = nextTime();
        m_near = 3.4028235e38f;
        m_far = -3.4028235e38f;
        m_visibleCount = 0;
        const Vector3d position = camera.getPosition();
        for (auto& item : m_entries) {
            Entry& entry = item.second;
            entry.visible = false;
            Vector3d corners[8];
            entry.box.corners(corners);
            float boxNear = 0.0f, boxFar = 0.0f;
            if (!boxDepthRange(corners, camera, boxNear, boxFar))
                continue;
            const Vector3d offset = entry.box.renderCentre() - position;
            const double distance = std::sqrt(offset.dot(offset));
            if (entry.visibilityDistance > 0.0f && !(distance < entry.visibilityDistance))
                continue;
            entry.visible = true;
            entry.lastVisible = now;
            ++m_visibleCount;
            m_near = std::min(m_near, boxNear);
            m_far = std::max(m_far, boxFar);
        }
    }

    void onRender(const Camera& camera, int) override
    {
        // Requests are decided under the lock and emitted after it, so that
        // a listener can hand in its mesh at once; a mesh that arrives so is
        // drawn in this frame.
        struct Pending {
            Key key;
            UserData userData;
            bool request;
        };
        std::vector<Pending> pending;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto& item : m_entries) {
                Entry& entry = item.second;
                if (!entry.visible || entry.mesh)
                    continue;
                bool request = false;
                if (!entry.loadRequested && !entry.loadFailed) {
                    if (m_residentLimit > 0 && m_residentCount >= m_residentLimit)
                        evictLocked();
                    entry.loadRequested = true;
                    request = true;
                }
                pending.push_back({ item.first, entry.userData, request });
            }
        }
        for (const Pending& p : pending) {
            if (p.request)
                loadRequest.emit(this, p.key, p.userData);
            missingMesh.emit(this, p.key, p.userData);
        }

        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& item : m_entries) {
            Entry& entry = item.second;
            if (!entry.visible || !entry.mesh)
                continue;
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            Camera local(camera);
            local.setPosition(camera.getPosition() - entry.box.renderCentre());
            local.apply();
            const float* r = entry.box.orientation;
            const GLfloat m[16] = { r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0, 0, 0, 0, 1 };
            glMultMatrixf(m);
            entry.mesh->draw();
            glMatrixMode(GL_MODELVIEW);
            glPopMatrix();
        }
    }

    // ---- state, each read under the lock ----
    int residentLimit() const { return m_residentLimit; }
    int residentCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_residentCount;
    }
    unsigned visibleCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_visibleCount;
    }
    std::size_t entryCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries.size();
    }
    // Whether the key is known, visible in the last update, loaded, asked for.
    bool isVisible(const Key& key) const { return flag(key, &Entry::visible); }
    bool isLoadRequested(const Key& key) const { return flag(key, &Entry::loadRequested); }
    bool hasMesh(const Key& key) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(key);
        return it != m_entries.end() && it->second.mesh;
    }
    Mesh* mesh(const Key& key) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(key);
        return it != m_entries.end() ? it->second.mesh.get() : nullptr;
    }
    bool userData(const Key& key, UserData& out) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            return false;
        out = it->second.userData;
        return true;
    }
    bool box(const Key& key, OrientedBox& out) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            return false;
        out = it->second.box;
        return true;
    }

protected:
    void lastDepthRange(float& nearDepth, float& farDepth) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        nearDepth = m_near;
        farDepth = m_far;
    }

private:
    bool flag(const Key& key, bool Entry::*member) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(key);
        return it != m_entries.end() && it->second.*member;
    }

    // A strictly increasing reading of the monotonic clock, so that two
    // updates never share a time even on a coarse clock.
    Time nextTime()
    {
        const Time clock = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
                               .count();
        m_lastTime = std::max(clock, m_lastTime + 1);
        return m_lastTime;
    }

    // Unloads the loaded mesh seen least recently among those not visible in
    // the last update; nothing when every loaded mesh is visible.
    void evictLocked()
    {
        Entry* oldest = nullptr;
        for (auto& item : m_entries) {
            Entry& entry = item.second;
            if (!entry.mesh || entry.loadRequested || entry.visible)
                continue;
            if (!oldest || entry.lastVisible < oldest->lastVisible)
                oldest = &entry;
        }
        if (!oldest)
            return;
        oldest->mesh.reset();
        oldest->loadRequested = false;
        --m_residentCount;
    }

    mutable std::mutex m_mutex;
    std::map<Key, Entry> m_entries;
    unsigned m_visibleCount = 0;
    int m_residentCount = 0;
    const int m_residentLimit;
    float m_near = 3.4028235e38f;
    float m_far = -3.4028235e38f;
    Time m_lastTime = 0;
};
