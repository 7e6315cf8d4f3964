/*
 * Registers one service with the Avahi daemon and keeps it registered through name collisions and
 * changes of the daemon's state. The constructor sets up poll and client, whose callbacks then
 * drive everything: onClient() publishes once the daemon is running, and onGroup() renames when
 * the name turns out to be taken. Both work on one entry group, and whether it is empty decides if
 * publish() has anything to do. The destructor stops the poll thread before it frees anything.
 */
#include "companion/serviceadvertiser.h"

#include "shared/log.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

// Everything below runs on Avahi's own poll thread once started, except the
// constructor and destructor, which lock that thread out while they work.
struct ServiceAdvertiser::Avahi
{
    QByteArray name, type;
    quint16 port = 0;
    AvahiThreadedPoll *poll = nullptr;
    AvahiClient *client = nullptr;
    AvahiEntryGroup *group = nullptr;

    static void log(const QString &what, int error)
    {
        logLine(QStringLiteral("CompanionServer: DNS-SD %1: %2").arg(what, QString::fromUtf8(avahi_strerror(error))));
    }

    // Takes the client as a parameter because the first callback arrives inside
    // avahi_client_new(), before the `client` member is set.
    void publish(AvahiClient *c)
    {
        // Created once and reused afterwards; a reset empties the group but does not free it.
        if (!group)
            group = avahi_entry_group_new(c, &Avahi::onGroup, this);
        if (!group)
            return log(QStringLiteral("unavailable"), avahi_client_errno(c));
        // The running state can be reported again while the service is already registered; adding
        // it a second time would fail.
        if (!avahi_entry_group_is_empty(group))
            return;
        // The null domain and host stand for the daemon's defaults, and the last null ends an
        // empty list of TXT strings. Nothing is announced until the commit below.
        const int error = avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                        name.constData(), type.constData(), nullptr, nullptr, port,
                                                        nullptr);
        // A clash with a service on this same machine shows up here at once; one with another host
        // is reported later, through onGroup().
        if (error == AVAHI_ERR_COLLISION)
            return rename();
        if (error < 0 || avahi_entry_group_commit(group) < 0)
            log(QStringLiteral("registration failed"), error < 0 ? error : avahi_client_errno(c));
    }

    // Another host uses the name: take "name #2" and so on, as Avahi suggests.
    void rename()
    {
        // The new string belongs to Avahi's allocator: `name` takes its own copy first, then
        // avahi_free() releases it.
        char *next = avahi_alternative_service_name(name.constData());
        name = next;
        avahi_free(next);
        // Without the reset publish() would find the group filled and return, leaving the old name
        // in place. The two call each other until a name is accepted or another error ends the
        // attempt.
        if (group)
            avahi_entry_group_reset(group);
        publish(client);
    }

    static void onGroup(AvahiEntryGroup *, AvahiEntryGroupState state, void *self)
    {
        if (state == AVAHI_ENTRY_GROUP_COLLISION)
            static_cast<Avahi *>(self)->rename();
    }

    static void onClient(AvahiClient *c, AvahiClientState state, void *userdata)
    {
        auto *self = static_cast<Avahi *>(userdata);
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            self->publish(c);
            break;
        // The host's own name is in dispute or being registered, so records that point to it must
        // be withdrawn. The emptied group lets publish() add the service again when the running
        // state returns.
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            if (self->group)
                avahi_entry_group_reset(self->group);
            break;
        default:
            break;
        }
    }
};

ServiceAdvertiser::ServiceAdvertiser(QString name, QString type, quint16 port)
    : m_avahi(std::make_unique<Avahi>())
{
    m_avahi->name = name.toUtf8();
    m_avahi->type = type.toUtf8();
    m_avahi->port = port;
    m_avahi->poll = avahi_threaded_poll_new();
    // Leaves `poll` null, which the destructor takes as nothing to release.
    if (!m_avahi->poll)
        return;
    int error = 0;
    // The client's first callbacks run here, before the poll thread starts.
    m_avahi->client =
        avahi_client_new(avahi_threaded_poll_get(m_avahi->poll), AvahiClientFlags(0), &Avahi::onClient, m_avahi.get(), &error);
    // With no flags set, a daemon that isn't running makes the creation fail. The poll object
    // stays allocated, unstarted, until the destructor frees it.
    if (!m_avahi->client) {
        Avahi::log(QStringLiteral("unavailable"), error);
        return;
    }
    // Started last, so the fields above are filled in before a second thread can read them.
    avahi_threaded_poll_start(m_avahi->poll);
}

ServiceAdvertiser::~ServiceAdvertiser()
{
    if (!m_avahi->poll)
        return;
    // Waits for the poll thread to end, so no callback can run during the frees below. The client
    // goes before the poll it is attached to, and takes its entry group with it.
    avahi_threaded_poll_stop(m_avahi->poll);
    // Freeing the client withdraws the service.
    if (m_avahi->client)
        avahi_client_free(m_avahi->client);
    avahi_threaded_poll_free(m_avahi->poll);
}
