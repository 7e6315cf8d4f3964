#pragma once

#include <QString>

#include <memory>

// Advertises a TCP service over DNS-SD through the Avahi daemon for as long
// as it exists. Without a reachable daemon it logs one line and does nothing:
// the service itself keeps working, it just cannot be discovered.
class ServiceAdvertiser
{
public:
    ServiceAdvertiser(QString name, QString type, quint16 port);
    ~ServiceAdvertiser();

    ServiceAdvertiser(const ServiceAdvertiser &) = delete;
    ServiceAdvertiser &operator=(const ServiceAdvertiser &) = delete;

private:
    struct Avahi;
    std::unique_ptr<Avahi> m_avahi;
};
