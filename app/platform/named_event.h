// Named events shared with the launcher: Local\VornelMainReady (the main program's ready
// signal) and Local\VornelSplashClosed (the launcher has hidden its splash).
//
// On Linux an event is an abstract-namespace Unix stream socket "\0<name>.<uid>", with any
// "Local\" prefix taken off the name. The process that creates the event owns the socket: it
// binds and listens for as long as the event lives. Another process opens the event by
// connecting (refused: there is no such event). To set the event it sends the byte 'S'; to
// wait on it, it sends 'W' and reads one byte: the owner answers 'S' to every waiting
// connection as soon as the event is set, at once when it is set already. Events reset after
// the wait they satisfied, as auto-reset events do. The owner sets its own event without a
// socket.
//
// The launcher speaks this protocol from its own code; the two programs share none.
//
// Abstract sockets are not protected by file permissions, so both sides check the peer's
// user id (SO_PEERCRED) and talk only to a process of their own user.
#pragma once

#include "core/clock.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vornel::platform {

struct NamedEventError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The socket address of an event name for a user: "\0" + name without "Local\" + "." + uid.
std::string event_socket_name(const std::string& name, unsigned uid);

// Opening side. Sets the event; false when there is no such event (or its owner is another
// user). Never throws.
bool set_named_event(const std::string& name);

enum class EventWait {
    no_event,   // there is no such event
    signalled,  // the owner answered: the event was set
    timed_out,  // the time-out passed (or the owner went away) first
};
// Opening side. Waits at most `timeout` for the event to be set. Never throws.
EventWait wait_named_event(const std::string& name, core::Seconds timeout);

// Owning side: creates the event (not set) and answers the openers on a thread of its own
// until the object goes.
class NamedEventOwner {
  public:
    // Throws NamedEventError when the name is taken (another owner lives) or the socket
    // cannot be made.
    explicit NamedEventOwner(const std::string& name);
    ~NamedEventOwner();
    NamedEventOwner(const NamedEventOwner&) = delete;
    NamedEventOwner& operator=(const NamedEventOwner&) = delete;

    // Sets the event: answers every waiting opener and resets, or stays set until a wait.
    void set();
    // Waits for the event in this process, at most `timeout` of real time; true when it was
    // set (which resets it). For the owner's own use and for tests that listen.
    bool wait(core::Seconds timeout);
    // How many times an opener sent 'S'.
    int times_set_by_openers() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vornel::platform
