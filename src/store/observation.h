#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <memory>

// Carries the values of one database observation from the connection's thread
// to the receiver's thread. The connection keeps it while the observation is
// registered; the handle cancels it. Posting and cancelling take one lock, and
// the relay object the values are posted to is deleted on cancel, so no value
// reaches the receiver after its handle is gone.
class ObservationChannel : public std::enable_shared_from_this<ObservationChannel>
{
public:
    explicit ObservationChannel(QObject *context)
        : m_context(context)
        , m_relay(new QObject)
    {
        m_relay->moveToThread(context->thread());
    }
    ~ObservationChannel() { cancel(); }

    ObservationChannel(const ObservationChannel &) = delete;
    ObservationChannel &operator=(const ObservationChannel &) = delete;

    // Any thread: queue `call` to run on the receiver's thread.
    void post(std::function<void()> call)
    {
        QMutexLocker lock(&m_mutex);
        if (!m_relay)
            return;
        m_inFlight = true;
        QMetaObject::invokeMethod(
            m_relay,
            [weak = weak_from_this(), context = m_context, call = std::move(call)] {
                // Runs on the receiver's thread, where the context lives.
                const auto self = weak.lock();
                if (!self)
                    return;
                if (self->isActive() && context)
                    call();
                self->delivered();
            },
            Qt::QueuedConnection);
    }

    // The sender's side of coalescing. A receiver that has not taken the last
    // value yet gets no other one meanwhile: the sender asks here before it
    // reads a new value. When the answer was no, `owed` runs (on the
    // receiver's thread) once the receiver took its value, so the latest
    // state still arrives, once, however many changes came in between.
    bool readyForValue()
    {
        QMutexLocker lock(&m_mutex);
        if (m_inFlight)
            m_owed = true;
        return !m_inFlight;
    }
    void setOwed(std::function<void()> owed)
    {
        QMutexLocker lock(&m_mutex);
        m_onOwed = std::move(owed);
    }

    void cancel()
    {
        QMutexLocker lock(&m_mutex);
        if (!m_relay)
            return;
        // Deleting the relay drops every value already posted to it.
        if (m_relay->thread() == QThread::currentThread())
            delete m_relay;
        else
            m_relay->deleteLater();
        m_relay = nullptr;
    }

    bool isActive() const
    {
        QMutexLocker lock(&m_mutex);
        return m_relay != nullptr;
    }

private:
    void delivered()
    {
        QMutexLocker lock(&m_mutex);
        m_inFlight = false;
        if (m_owed && m_onOwed) {
            m_owed = false;
            m_onOwed();
        }
    }

    mutable QMutex m_mutex;
    QPointer<QObject> m_context;
    QObject *m_relay;
    bool m_inFlight = false;
    bool m_owed = false;
    std::function<void()> m_onOwed;
};

// The handle of a running observation: values stop when it is destroyed or
// cancelled. Keep it in the object that receives the values.
class DatabaseObservation
{
public:
    DatabaseObservation() = default;
    explicit DatabaseObservation(std::shared_ptr<ObservationChannel> channel)
        : m_channel(std::move(channel))
    {
    }
    DatabaseObservation(DatabaseObservation &&) noexcept = default;
    DatabaseObservation &operator=(DatabaseObservation &&other) noexcept
    {
        cancel();
        m_channel = std::move(other.m_channel);
        return *this;
    }
    ~DatabaseObservation() { cancel(); }

    void cancel()
    {
        if (m_channel) {
            m_channel->cancel();
            m_channel.reset();
        }
    }
    bool isActive() const { return m_channel && m_channel->isActive(); }

private:
    std::shared_ptr<ObservationChannel> m_channel;
};
