#pragma once
// The line along which height profiles and path following run: for a
// multi-line feature its longest part (the first of equally long ones),
// otherwise the port itself.
//
// GUI thread only.

namespace shp {

class SHPObjectGeometryPort;

class SHPLineProfile {
public:
    // The port is not owned; for a multi-line port the profile makes a port
    // of its own over the chosen part and sets the given port back to part 0.
    explicit SHPLineProfile(SHPObjectGeometryPort* port);
    ~SHPLineProfile();
    SHPLineProfile(const SHPLineProfile&) = delete;
    SHPLineProfile& operator=(const SHPLineProfile&) = delete;

    SHPObjectGeometryPort* port() const { return m_port; }
    bool ownsPort() const { return m_ownsPort; }
    // Deletes an owned port; the profile then has none.
    void release();

private:
    bool m_ownsPort = false;
    SHPObjectGeometryPort* m_port = nullptr;
};

} // namespace shp
