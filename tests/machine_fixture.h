// A machine for one test: keys from a list, the end of the program turned
// into an exception the test can catch, and the screen at hand.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kukaku/control/program_state.h"
#include "runtime/dos_io.h"
#include "host/front_ends/script_front_end.h"
#include "machine/machine.h"
#include "host/front_ends/screen_dump.h"

struct ProgramExit {
    int status;
    std::string why;
};

class MachineTest : public ::testing::Test {
protected:
    void boot(const machine::MachineConfig& config = machine::MachineConfig(),
              const std::string& script = "") {
        m = std::make_unique<machine::Machine>(config);
        std::vector<machine::Key> keys;
        std::string error;
        if (!machine::parseKeyScript(script, keys, error)) ADD_FAILURE() << error;
        front = std::make_unique<machine::ScriptFrontEnd>(keys);
        m->setFrontEnd(front.get());
        m->setExitHandler([](int status, const std::string& why) { throw ProgramExit{status, why}; });
        machine::Machine::setCurrent(m.get());
        resetStandardStreams();
    }
    // Each test starts from the program as loaded; boot() again only gives
    // the same program a new machine and new keys.
    void SetUp() override {
        boot();
        resetProgramState();
    }
    void TearDown() override { machine::Machine::setCurrent(nullptr); }

    // Runs f; returns the exit status if the program ended in it, else -1.
    template <class F>
    int exitStatusOf(F f) {
        try {
            f();
        } catch (const ProgramExit& e) {
            return e.status;
        }
        return -1;
    }

    std::string row(int r) { return machine::rowText(m->console(), r); }
    uint16_t code(int c, int r) { return m->console().code(c, r); }
    uint8_t attr(int c, int r) { return m->console().attributeAt(c, r); }
    int cursorRowNow() { return m->console().row(); }

    std::unique_ptr<machine::Machine> m;
    std::unique_ptr<machine::ScriptFrontEnd> front;
};
