#pragma once
// What the user reads in a service panel about a request to an outside web
// service that came to nothing: one translated sentence per kind of
// failure, naming the service's address (without its query and user), and
// the locale whose decimal sign the panels' numbers use.
//
//   status->setText(serviceFailureText(ServiceFailure::BadAnswer, url));

#include <string>

class QLocale;
class QString;

enum class ServiceFailure {
    Unreachable, // refused, broken off, or answered with an error status
    TimedOut, // nothing more came within the time-out
    BadAnswer, // an answer that is not what the service should send
};

// The address as the user reads it: scheme, host, port and path.
QString serviceAddress(const std::string& url);

// timeoutSeconds: the time-out that ended the request (TimedOut only).
QString serviceFailureText(ServiceFailure kind, const std::string& url, int timeoutSeconds = 0);

// The locale of the program's language (German while the configuration
// offers none): one decimal sign for every number of a panel.
QLocale programLocale();
