/*
 * vxpass - the pass planner: the passes of whole catalogues over station
 * networks, with azimuths, culmination, sunlight and visibility, on all
 * cores; the pointing track of each pass, ephemerides, and the live
 * mode that follows a pass with a rotator and a radio.
 *
 *   vxpass [options] [ELEMENT_FILE...]            the pass list
 *   vxpass COMMAND [options] [ELEMENT_FILE...]    track, ephemeris, follow, serve, schedule
 */
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include <CLI/CLI.hpp>

#include "vxpass.h"

#ifndef VXPASS_VERSION
// Stands in when the build defines no version. It has to be a string literal, because it is joined
// to text below.
#define VXPASS_VERSION "0"
#endif

namespace vxpass {

namespace {

/* The subcommands, in the order vxpass --help lists them. */
const command *const SUBCOMMANDS[] = {&TRACK, &EPHEMERIS, &FOLLOW, &SERVE, &SCHEDULE};

/* The options that chose a job before the jobs were subcommands, and
 * what each became. They are refused with the new command line rather
 * than kept as aliases: an alias would keep every job's options on one
 * command line, where an option of one job does nothing in another. */
struct old_option {
    const char *option;      /* "--track" */
    const char *subcommand;  /* "track" */
    const char *value_as;    /* the subcommand's option for its value; null: the option takes none */
    const char *value_name;  /* the value's name when it is missing */
    bool numeric;            /* the value is a number */
};
constexpr old_option OLD_OPTIONS[] = {
    {"--track", "track", "--step", "STEP", true},
    {"--ephemeris", "ephemeris", "--step", "STEP", true},
    {"--follow", "follow", "-s", "SATELLITE", false},
    /* The network's schedule was asked for as an option before it was
     * built as a command. */
    {"--schedule", "schedule", nullptr, nullptr, false},
};

/* A word as a shell reads it back: in single quotes when it holds
 * anything but letters, digits and a few safe signs. */
std::string shell_word(const std::string &w)
{
    if (!w.empty() && w.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.,:/+=@%") ==
                          std::string::npos)
        return w;
    std::string q = "'";
    for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool looks_numeric(const std::string &w)
{
    char *end = nullptr;
    (void)strtod(w.c_str(), &end);
    return !w.empty() && end != nullptr && *end == '\0';
}

/* When the command line uses an old job option (and no subcommand),
 * the message that gives the new command line; false otherwise. */
bool old_spelling(const std::vector<std::string> &args, std::string *message)
{
    if (args.empty()) return false;
    for (const command *c : SUBCOMMANDS)
        if (args[0] == c->name) return false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") return false;
        for (const old_option &o : OLD_OPTIONS) {
            const std::string name = o.option;
            std::string value;
            bool has_value = false;
            size_t skip = 1;
            if (args[i] == name) {
                if (o.value_as == nullptr) {
                    has_value = true;
                } else if (i + 1 < args.size() && (o.numeric ? looks_numeric(args[i + 1]) : args[i + 1].rfind('-', 0) != 0)) {
                    value = args[i + 1];
                    has_value = true;
                    skip = 2;
                }
            } else if (o.value_as != nullptr && args[i].rfind(name + "=", 0) == 0) {
                value = args[i].substr(name.size() + 1);
                has_value = !value.empty();
            } else {
                continue;
            }
            std::string line = std::string("vxpass ") + o.subcommand;
            if (o.value_as != nullptr)
                line.append(" ").append(o.value_as).append(" ").append(has_value ? shell_word(value) : o.value_name);
            for (size_t k = 0; k < args.size(); ++k) {
                if (k >= i && k < i + skip) continue;
                /* The track's downlink is --downlink, as in follow. */
                std::string w = std::string(o.subcommand) == "track" && args[k] == "--freq" ? "--downlink" : args[k];
                line += " " + shell_word(w);
            }
            *message = name + " is now the subcommand \"" + o.subcommand + "\"";
            if (!has_value) message->append(", which needs ").append(o.value_as).append(" ").append(o.value_name);
            message->append(": ").append(line);
            return true;
        }
    }
    return false;
}

std::string command_line_of(const command *c)
{
    return *c->name == '\0' ? std::string("the pass list (vxpass without a subcommand)")
                            : std::string("vxpass ") + c->name;
}

/* The commands whose options include `option` ("--rotctld", "-s"), as
 * the message about an option given to another one names them; empty
 * when none has it. */
std::string owners_of(const std::string &option, const std::vector<std::pair<const command *, CLI::App *>> &apps)
{
    std::vector<std::string> names;
    for (const auto &[c, app] : apps)
        if (app->get_option_no_throw(option) != nullptr) names.push_back(command_line_of(c));
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

int run(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string message;
    if (old_spelling(args, &message)) {
        say(message);
        return EXIT_FAILED;
    }

    request r;
    CLI::App app{"vxpass - the passes of satellites over ground stations", "vxpass"};
    app.allow_extras();
    app.require_subcommand(0, 1);
    PASS_LIST.declare(&app, &r);
    app.set_version_flag("--version", std::string("vxpass ") + VXPASS_VERSION);
    std::vector<std::pair<const command *, CLI::App *>> apps = {{&PASS_LIST, &app}};
    for (const command *c : SUBCOMMANDS) {
        CLI::App *sub = app.add_subcommand(c->name, c->summary);
        sub->allow_extras();
        c->declare(sub, &r);
        apps.emplace_back(c, sub);
    }
    app.footer("Without a subcommand, vxpass lists the passes; \"vxpass COMMAND --help\" gives the options of each "
               "command.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return write_out(app.help()) ? EXIT_OK : EXIT_FAILED;
    } catch (const CLI::CallForVersion &e) {
        return write_out(std::string("vxpass ") + VXPASS_VERSION + "\n") ? EXIT_OK : EXIT_FAILED;
    } catch (const CLI::ParseError &e) {
        say(e.what());
        std::string where;
        for (const auto &[c, sub] : apps)
            if (sub != &app && sub->parsed()) where = std::string(c->name) + " ";
        say("see vxpass " + where + "--help");
        return EXIT_FAILED;
    }

    const command *chosen = &PASS_LIST;
    CLI::App *chosen_app = &app;
    for (const auto &[c, sub] : apps)
        if (sub != &app && sub->parsed()) {
            chosen = c;
            chosen_app = sub;
        }
    if (chosen != &PASS_LIST)
        for (const CLI::Option *o : app.get_options())
            if (o->count() > 0) {
                std::string what = o->get_positional() ? "\"" + o->results().front() + "\"" : o->get_name();
                say("options and element files follow the subcommand: vxpass " + std::string(chosen->name) +
                    " [options] [ELEMENT_FILE...] (" + what + " came before \"" + chosen->name + "\")");
                return EXIT_FAILED;
            }
    for (const CLI::App *a : {static_cast<const CLI::App *>(&app), static_cast<const CLI::App *>(chosen_app)})
        for (const std::string &extra : a->remaining()) {
            const std::string option = extra.substr(0, extra.find('='));
            std::string owners = extra.rfind('-', 0) == 0 ? owners_of(option, apps) : "";
            if (!owners.empty())
                say(option + " is an option of " + owners.append(", not of ").append(command_line_of(chosen)));
            else
                say("unknown option or argument \"" + extra + "\" (see vxpass " +
                    (chosen == &PASS_LIST ? "" : std::string(chosen->name) + " ") + "--help)");
            return EXIT_FAILED;
        }
    for (const CLI::Option *o : chosen_app->get_options())
        if (o->count() > 0) r.given.insert(o->get_name());
    return chosen->run(r);
}

} // namespace

} // namespace vxpass

// Turns whatever escapes run into a message and EXIT_FAILED, so an exception does not end the
// program through std::terminate.
int main(int argc, char **argv)
{
    /* A closed pipe makes the write fail, which the status tells; it does
     * not kill the run. */
    signal(SIGPIPE, SIG_IGN);
    try {
        return vxpass::run(argc, argv);
    } catch (const std::bad_alloc &) {
        // Fixed text through fputs, since say would build a std::string and could need the memory
        // that has just run out.
        fputs("vxpass: out of memory\n", stderr);
        return vxpass::EXIT_FAILED;
    } catch (const std::exception &e) {
        fprintf(stderr, "vxpass: %s\n", e.what());
        return vxpass::EXIT_FAILED;
    } catch (...) {
        fputs("vxpass: internal failure\n", stderr);
        return vxpass::EXIT_FAILED;
    }
}
