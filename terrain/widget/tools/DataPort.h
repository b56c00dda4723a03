#pragma once
// A typed port through which a tool hands its result to another tool or a
// consumer. A port accepts the port types in compatibleTypes(); data flows
// from the port on which sendData or sendToConnected is called into the
// given (or connected) ports.
//
//   creation.outputPort()->connect(editing.inputPort());   // throws when incompatible
//   creation.outputPort()->sendToConnected();             // the path goes over
//
// GUI thread only.

#include <set>

namespace data {

class DataPort {
public:
    DataPort();
    virtual ~DataPort();
    DataPort(const DataPort&) = delete;
    DataPort& operator=(const DataPort&) = delete;

    // Writes this port's data into the owner of the given port.
    virtual void transferTo(DataPort* port) = 0;
    virtual int type() const = 0;
    virtual const std::set<int>& compatibleTypes() const { return m_compatibleTypes; }

    // Records the port for sendToConnected; null is ignored. Throws
    // std::runtime_error "ERROR in DataPort::connect(): incompatible data
    // port type!" when its type is not accepted (nothing changes).
    virtual void connect(DataPort* port);
    virtual void disconnectAll();
    virtual void disconnect(DataPort* port);
    // transferTo for every connected port, in set order.
    virtual void sendToConnected();
    // transferTo with the port; null is ignored. Throws std::runtime_error
    // "ERROR in DataPort::sendData(): incompatible data port type!" when its
    // type is not accepted.
    virtual void sendData(DataPort* port);

    const std::set<DataPort*>& connectedPorts() const { return m_connectedPorts; }

protected:
    std::set<DataPort*> m_connectedPorts;
    std::set<int> m_compatibleTypes;
};

} // namespace data
