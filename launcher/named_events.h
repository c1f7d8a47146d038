// The owning side of the two named events shared with the main program.
//
// An event is an abstract-namespace Unix stream socket "\0<name>.<uid>". The launcher creates
// both events at its start: it binds and listens on each for as long as it runs, and one
// thread answers the openers. An opener sets an event by sending the byte 'S'; it waits on it
// by sending 'W' and reading one byte: every waiting opener gets 'S' as soon as the event is
// set (at once when it is set already), and the event resets after the wait it satisfied,
// as an auto-reset event does. The launcher sets its own events without a socket. Abstract
// sockets carry no file permissions, so only peers of the launcher's own user are served
// (SO_PEERCRED); any other byte, or a second one, ends that connection.
//
// When a name is owned already (another launcher runs), the event is opened instead: setting
// it connects to that owner and sends 'S'.
//
// The main program speaks the same protocol from its own code; the two programs share none.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vornel::launcher {

inline constexpr const char* MAIN_READY_EVENT = "VornelMainReady";
inline constexpr const char* SPLASH_CLOSED_EVENT = "VornelSplashClosed";

// "\0" + name + "." + uid
std::string event_socket_name(const std::string& name, unsigned uid);

class NamedEvents {
  public:
    enum class Kind {
        owned,   // this process listens on the name
        opened,  // another process owns the name: setting connects to it
        none,    // the socket could not be made: setting does nothing
    };

    // Creates (or opens) every event, not set. Never throws for a name that is taken.
    explicit NamedEvents(const std::vector<std::string>& names);
    ~NamedEvents();  // stops the answering thread (after answering the waiters) and closes all
    NamedEvents(const NamedEvents&) = delete;
    NamedEvents& operator=(const NamedEvents&) = delete;

    Kind kind(std::size_t event) const;
    // Sets the event: answers every waiting opener and resets, or stays set until a wait.
    // For an opened event, connects to its owner and sends 'S'. Never throws.
    void set(std::size_t event);
    // How many times openers set the event (for tests and diagnostics).
    int times_set_by_openers(std::size_t event) const;

  private:
    struct Server;
    std::unique_ptr<Server> server_;
};

}  // namespace vornel::launcher
