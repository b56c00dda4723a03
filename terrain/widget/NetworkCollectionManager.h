#pragma once
// The widget's handle on a collection of map-server datasets, as far as the
// widget uses it before the network client exists: the three time-outs
// (seconds) that its connections are set up with.
// GUI thread only.

namespace voskletNet {

class NetworkCollectionManager {
public:
    void init(float defaultTimeout, float resourceListTimeout, float resourceTimeout)
    {
        m_defaultTimeout = defaultTimeout;
        m_resourceListTimeout = resourceListTimeout;
        m_resourceTimeout = resourceTimeout;
        m_initialised = true;
    }

    bool initialised() const { return m_initialised; }
    float defaultTimeout() const { return m_defaultTimeout; }
    float resourceListTimeout() const { return m_resourceListTimeout; }
    float resourceTimeout() const { return m_resourceTimeout; }

private:
    float m_defaultTimeout = 0.0f;
    float m_resourceListTimeout = 0.0f;
    float m_resourceTimeout = 0.0f;
    bool m_initialised = false;
};

} // namespace voskletNet
