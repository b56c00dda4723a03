#pragma once
// What the user reads about a failed exchange with the map server: one
// translated sentence per kind of failure. The English detail of the error
// belongs in the log only.

class QString;
namespace voskletNet {
class ConnectionError;
}

// code: the network client's error code; throughProxy: the attempt went
// through a proxy (only then may the text blame one).
QString connectionErrorText(int code, bool throughProxy);
// The same for the error itself: an unexpected HTTP answer names the
// status the server sent (a server error, 5xx, apart from others).
QString connectionErrorText(const voskletNet::ConnectionError& error, bool throughProxy);
