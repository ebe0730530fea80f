// The commands by name: their arguments, options and help texts.
#include "cli/Session.h"

namespace cli {

// Builds the one list that ties a command's name to its argument pattern, its options, its help
// texts and the Session method that carries it out, and finds an entry of that list by name.
// Commands() fills the list on its first call and hands out the same list from then on;
// FindCommand() walks it and gives back a pointer to the matching entry, or null. The two share
// nothing but this constant list, and either may be called first, since the search builds the list
// when it does not exist yet. The entries only describe: the work is done in the Session methods
// whose addresses they hold.
const QList<CommandSpec> &Commands()
{
    // Entries are filled by position, so the order of the values carries their meaning. The two
    // numbers go with the words of the argument pattern: "" has 0 and 0, "FILE" 1 and 1, "NAME
    // VALUE" 2 and 2; change them together, since the compiler would not notice a mismatch. The
    // flag after them is false for ports, scan, summary, tags and signoff and true for the others;
    // scan, with false, names Opt::Port and Opt::Timeout in its own option list. The last value is
    // a pointer to a member, so it needs a Session object to be called on.
    static const QList<CommandSpec> table {
        { "ports",
          "",
          0,
          0,
          false,
          {},
          QT_TRANSLATE_NOOP("Cli", "List the serial ports."),
          QT_TRANSLATE_NOOP("Cli",
                            "Every COM number whose device exists: its device, its stable name "
                            "under /dev/serial/by-id, the adapter's description, and whether you "
                            "may open it (and if not, how to get the right)."),
          &Session::ports },
        { "scan",
          "",
          0,
          0,
          false,
          { Opt::Port, Opt::Ports, Opt::Bauds, Opt::Formats, Opt::Addresses, Opt::All,
            Opt::MarginMs, Opt::Timeout, Opt::SaveLine },
          QT_TRANSLATE_NOOP("Cli", "Find the modules on a line."),
          QT_TRANSLATE_NOOP(
                  "Cli",
                  "Tries every port, rate and format of the plan: a read to address 0 (a module "
                  "answers it with its own address), and where replies collide each "
                  "address of the range at that rate and format. The waits are learned: "
                  "a silent address waits for the turnaround heard on the port (from the "
                  "request's end to the reply's first byte) plus a sixteenth of it and "
                  "--margin-ms, never less than the line's own 3.5 characters plus "
                  "--margin-ms (or --timeout when given). Bytes that come after a wait, "
                  "at any rate, ask the rates unanswered before them again with a 1 s "
                  "wait, and in a sweep that station after the sweep; modules answering "
                  "within 150 ms are found so. A module that does not answer address 0 "
                  "(a standard Modbus slave) is found with --addresses LIST: those "
                  "addresses are asked at every rate and format. A reply that names its "
                  "own address counts at once, other replies when a second request gets "
                  "the same answer; \"more than one module answers at address N\" means "
                  "three damaged replies there in a row or two hardware ids in turn. "
                  "Over a network link only the addresses are asked, each unit id "
                  "waiting by the answers the gateway gives. "
                  "Prints each module's port, device, rate, format, address, hardware "
                  "id and a note of damaged or late replies; on stderr progress, and the "
                  "time taken beside the plan's waits; with --verbose every frame. Stops "
                  "at the first module unless --all. Exits 0 when a module was found, 3 "
                  "when none answered, 2 when no port could be opened; stopped by a "
                  "signal, 128 + the signal, with the modules found until then and no "
                  "--save-line file."),
          &Session::scan },
        { "read",
          "",
          0,
          0,
          true,
          { Opt::Channel, Opt::Line, Opt::Module },
          QT_TRANSLATE_NOOP("Cli", "Read the temperatures (all 20 channels, or --channel N)."),
          QT_TRANSLATE_NOOP(
                  "Cli",
                  "In degrees Celsius, one decimal. A failed sensor is shown as "
                  "\"sensor failed\" (JSON: celsius null, ok false). JSON: {\"station\": 1, "
                  "\"time\": \"<ISO 8601>\", \"channels\": [{\"channel\": 1, "
                  "\"celsius\": 25.3, \"ok\": true}, ...]}. With --line FILE every module of "
                  "the line in turn: JSON an array of {\"module\", \"station\", \"time\", "
                  "\"status\", \"channels\": [{\"channel\", \"tag\", \"celsius\", \"ok\", "
                  "\"alarm\"}]} (alarm \"low\", \"high\" or null), CSV the rows of a line "
                  "recording; a module that does not answer is told and the others are read. "
                  "Exits 6 when a sensor failed or a limit is crossed."),
          &Session::read },
        { "watch",
          "",
          0,
          0,
          true,
          { Opt::Interval, Opt::Count, Opt::Duration, Opt::Output, Opt::WaitPort, Opt::Line,
            Opt::Module, Opt::Mqtt, Opt::MqttCredentials, Opt::MqttQueue, Opt::Spreadsheet },
          QT_TRANSLATE_NOOP("Cli", "Poll all 20 channels and log them."),
          QT_TRANSLATE_NOOP("Cli",
                            "One row per poll: time (local ISO 8601 with milliseconds and UTC "
                            "offset), CH1 to CH20 (empty for a failed sensor or a missed poll) "
                            "and status (ok, timeout, crc, exception 02, port gone, ...). "
                            "--output FILE.csv appends to the file (header only when it is new), "
                            "every row written whole. A port that is not there yet is waited "
                            "for, and one that goes away is reopened when it comes back, with "
                            "rows saying so; a port that does not come within --wait-port ends "
                            "the watch with exit 2. Ctrl-C ends cleanly. At the end a "
                            "summary on stderr: polls, misses, and per channel min/mean/max. "
                            "Exits 0 when at least one poll was answered. With --line FILE every "
                            "module of the line is polled in turn each interval, one row per "
                            "module and poll (time, module, station, CH1 to CH20, status; JSON "
                            "one object per line as read --line gives), recorded with the tags "
                            "in the file's first lines; a module that stops answering gets rows "
                            "saying so while the others go on. Where the line file holds a "
                            "module's hardware id, the module shows it when the port is (re)opened "
                            "and when it answers after a silence: another module at its station "
                            "gets rows saying so (status \"other module\") and no values. What "
                            "happens (a module lost and back, another module, a sensor failed and "
                            "repaired, a limit crossed and back) goes into the line's record."
                            " --line given again watches "
                            "several lines at once, each on its own port and at its own pace; "
                            "every row then names its line (JSON \"line\", CSV and table a "
                            "LINE column)."),
          &Session::watch },
        { "summary",
          "RECORDING",
          1,
          1,
          false,
          { Opt::Module },
          QT_TRANSLATE_NOOP("Cli", "What a recording of watch comes to, per module and channel."),
          QT_TRANSLATE_NOOP("Cli",
                            "Reads RECORDING (a file of watch --output or watch --line "
                            "--output, or of the watch or line window) row by row and prints "
                            "for each module and channel: its tag, the polls, answered, missed, "
                            "polls with the channel's sensor failed, polls above the high and "
                            "below the low limit, the lowest, mean and highest value, and the "
                            "first and last poll's time. --module NAME[,NAME...]: only those "
                            "modules of a line's recording. JSON: an array of {\"module\", "
                            "\"channel\", \"tag\", \"polls\", \"answered\", \"missed\", "
                            "\"sensorFailed\", \"aboveHigh\", \"belowLow\", \"lowest\", "
                            "\"mean\", \"highest\", \"first\", \"last\"} (null where there is "
                            "nothing: the module of a one-module recording, a value never read). "
                            "Rows that are not a poll's outcome are passed over and counted on "
                            "stderr. Exits 6 when a sensor failed or a limit was crossed, 1 when "
                            "the file is not a recording."),
          &Session::summary },
        { "get",
          "NAME",
          1,
          1,
          true,
          { Opt::Channel },
          QT_TRANSLATE_NOOP("Cli", "Read one value of the module."),
          QT_TRANSLATE_NOOP("Cli",
                            "NAME: address, baud, stop-bits, parity, id, device-temperature, "
                            "temperature, and per channel (--channel N or all) input-type, "
                            "offset, error-output."),
          &Session::get },
        { "set",
          "NAME VALUE",
          2,
          2,
          true,
          { Opt::Channel },
          QT_TRANSLATE_NOOP("Cli", "Write one value and check it by reading it back."),
          QT_TRANSLATE_NOOP("Cli",
                            "NAME VALUE: address 1..247, baud (one of the module's rates), "
                            "stop-bits 1|2, parity none|odd|even, and per channel (--channel N "
                            "or all) input-type pt100|pt1000, offset and error-output in degrees "
                            "(-3276.8 to 3276.7, one decimal). The address and serial settings "
                            "take effect after a restart of the module. Exits 5 when the value "
                            "read back differs."),
          &Session::set },
        { "backup",
          "",
          0,
          0,
          true,
          { Opt::Output, Opt::Line, Opt::Module, Opt::OutputDir },
          QT_TRANSLATE_NOOP("Cli", "Save the module's whole configuration as JSON."),
          QT_TRANSLATE_NOOP("Cli",
                            "Station address, serial settings, and input type, offset and error "
                            "output of all 20 channels, with the hardware id, a reading of all "
                            "channels, the time and the tool's version. On stdout, or in FILE "
                            "with --output FILE.json. With --line FILE --output-dir DIR one file "
                            "per module of the line, DIR/NAME.json. A module holding a value it "
                            "would refuse to have written back (an address, rate, stop bits, "
                            "parity or input type outside its lists) is named value by value and "
                            "not backed up (exit 5): restore could not give that module back."),
          &Session::backup },
        { "restore",
          "FILE",
          1,
          1,
          true,
          { Opt::DryRun, Opt::Force },
          QT_TRANSLATE_NOOP("Cli", "Write a backup back to the module."),
          QT_TRANSLATE_NOOP("Cli",
                            "Writes only what differs from the module, channel by channel and "
                            "then the address and serial settings, reads each value back, "
                            "and says whether a restart is needed. A damaged file or one of "
                            "another schema version is refused before anything is sent; a "
                            "backup of another module (another hardware id) is refused "
                            "(exit 1, nothing written) unless --force. It stops at the first "
                            "value that fails, and on Ctrl-C or SIGTERM after the write on the "
                            "line (exit 128 + the signal), and lists every value as written, "
                            "the one that failed, or not sent; the same restore again writes "
                            "the rest. --dry-run lists what would be written. Exits 4 when the "
                            "module refuses a value, 5 when a value read back differs."),
          &Session::restore },
        { "diff",
          "FILE",
          1,
          1,
          true,
          { Opt::Line, Opt::Module },
          QT_TRANSLATE_NOOP("Cli", "Compare the module with a backup."),
          QT_TRANSLATE_NOOP("Cli",
                            "Prints every value where the module and the file differ. Exits 0 "
                            "only when there are none, 5 when there are. With --line FILE, FILE "
                            "after it is the folder of backup --line: each module is compared "
                            "with its own NAME.json there."),
          &Session::diff },
        { "report",
          "",
          0,
          0,
          true,
          { Opt::Output, Opt::Operator, Opt::Project, Opt::Location, Opt::Language, Opt::Line,
            Opt::Module },
          QT_TRANSLATE_NOOP("Cli", "Write a commissioning report of the module."),
          QT_TRANSLATE_NOOP("Cli",
                            "Project, location, operator, date and time and the tool's "
                            "version; hardware id, station and serial settings; the 20 "
                            "channels with type, offset, error output and current reading, "
                            "failed sensors named; a block for the signatures. --output "
                            "FILE.pdf or FILE.html; without --output, HTML on stdout. With "
                            "--line FILE the line's commissioning record: a cover (project, "
                            "location and operator from the options or the line file), a summary "
                            "of every module (as planned, calibrated, loop-checked, failed "
                            "sensors, limits, pass or fail), then per module the plan against "
                            "the module, its channels, calibrations and loop checks, and the "
                            "events and sign-offs of the line's record (NAME.record.json). Exits "
                            "5 when a module is not as planned or lacks a calibration or loop "
                            "check the line file asks (\"calibrate\", \"loopCheck\"), 6 when a "
                            "sensor failed or a limit is crossed."),
          &Session::report },
        { "restart",
          "",
          0,
          0,
          true,
          { Opt::Yes, Opt::Reconnect },
          QT_TRANSLATE_NOOP("Cli", "Restart the module (needs --yes)."),
          QT_TRANSLATE_NOOP("Cli",
                            "A changed station address or serial setting takes effect at the "
                            "restart. With --reconnect the settings are read before the restart, "
                            "the port is reopened at them afterwards, and the module must answer "
                            "there."),
          &Session::restart },
        { "assign",
          "",
          0,
          0,
          true,
          { Opt::Line, Opt::Module, Opt::FromAddress, Opt::FromBaud, Opt::FromParity,
            Opt::FromStopBits, Opt::Force },
          QT_TRANSLATE_NOOP("Cli", "Give a new module its place on a line (--line, --module)."),
          QT_TRANSLATE_NOOP("Cli",
                            "The new module alone on the line, at station 1 and 9600 8N1 as it "
                            "comes (--from-address, --from-baud, --from-parity, --from-stop-bits "
                            "otherwise): writes the station address the line file plans for "
                            "the module, the line's serial settings and the channels' planned "
                            "input type, offset and error output; restarts it; checks that it "
                            "answers at the new settings with the planned values; and writes its "
                            "hardware id into the line file. A module the line file names with "
                            "another hardware id, or one that is already another module of the "
                            "line, is refused without --force."),
          &Session::assign },
        { "tags",
          "",
          0,
          0,
          false,
          { Opt::Line, Opt::Module, Opt::Output },
          QT_TRANSLATE_NOOP("Cli", "List a line's channels for a control system (--line)."),
          QT_TRANSLATE_NOOP(
                  "Cli",
                  "One row per channel of every module of the line (or those --module "
                  "names): line, module, station, port, channel, tag, where the "
                  "temperature is read (address: the register as sent, from 0; "
                  "holding_register: from 1; modicon: 4xxxx), data_type INT16 (signed "
                  "16-bit), scale 0.1, unit °C, failed_value (the raw value of a failed "
                  "sensor, -2048) and the planned low and high limits. --format csv for a "
                  "control system's import, json, or a table. Nothing is sent."),
          &Session::tags },
        { "check",
          "",
          0,
          0,
          true,
          { Opt::Line, Opt::Module, Opt::Adopt, Opt::Yes, Opt::Operator },
          QT_TRANSLATE_NOOP("Cli", "Compare every module of a line with its plan (--line)."),
          QT_TRANSLATE_NOOP(
                  "Cli",
                  "Reads each module at its planned station and compares it with the line "
                  "file: station, rate, parity and stop bits, the hardware id where the file "
                  "holds one, and per channel the input type, offset and error output where "
                  "planned. Prints each difference: module, item, planned, found. A module "
                  "that answers with every planned value but another hardware id is named as "
                  "swapped; --adopt writes the ids found into the line file after asking "
                  "(--yes for scripts). The result goes into the line's record (NAME.record.json "
                  "beside the line file). Exits 0 when all is as planned, 5 when anything "
                  "differs; a module that does not answer gives its own code, the worst wins."),
          &Session::check },
        { "calibrate",
          "",
          0,
          0,
          true,
          { Opt::Line, Opt::Module, Opt::Channel, Opt::Reference, Opt::Tolerance, Opt::Samples,
            Opt::Interval, Opt::Instrument, Opt::InstrumentSerial, Opt::CertificateDue,
            Opt::Operator, Opt::Yes },
          QT_TRANSLATE_NOOP("Cli",
                            "Calibrate a channel against a reference (--line, --module, "
                            "--channel, --reference)."),
          QT_TRANSLATE_NOOP(
                  "Cli",
                  "Reads the channel --samples times (default 10) --interval apart (default "
                  "0.5 s) at each test point and prints the mean as found, its spread and its "
                  "error against the reference. With several points (--reference 0,100) it "
                  "asks for each in turn and gives each point's residual. It proposes the "
                  "offset that takes the mean error away, in the module's 0.1 degree steps, "
                  "writes it when you confirm (--yes for scripts), and reads the channel again "
                  "(as left). Pass: steady, the error as left and every residual within "
                  "--tolerance (default ±0.2 °C). A reading whose spread is above the "
                  "tolerance is not steady: it is said and nothing is written. Everything goes "
                  "into the line's record, with the reference instrument (--instrument, "
                  "--instrument-serial, --certificate-due; kept from the last calibration when "
                  "not given). Exits 0 on pass, 5 on fail or an unsteady reading, 6 when the sensor "
                  "failed."),
          &Session::calibrate },
        { "loopcheck",
          "",
          0,
          0,
          true,
          { Opt::Line, Opt::Module, Opt::Channel, Opt::Rise, Opt::Within, Opt::Interval,
            Opt::Operator },
          QT_TRANSLATE_NOOP("Cli",
                            "Find the channel whose sensor is warmed (--line, --module, "
                            "[--channel N])."),
          QT_TRANSLATE_NOOP(
                  "Cli",
                  "Reads all 20 channels, then, while you warm (or cool) one sensor, reads "
                  "them every --interval (default 0.5 s) until one has moved by --rise "
                  "(default 0.5 °C) or --within has passed (default 30 s), and names it with "
                  "its tag. With --channel N it says whether that is the expected channel, "
                  "whether the channel's input type is as planned and whether its reading "
                  "before was within its planned limits. The result goes into the line's "
                  "record. Exits 0 on pass, 5 when another channel moved, none did, or the "
                  "channel is not as planned."),
          &Session::loopCheck },
        { "signoff",
          "NAME ROLE",
          2,
          2,
          false,
          { Opt::Line },
          QT_TRANSLATE_NOOP("Cli", "Sign the line's record (--line FILE NAME ROLE)."),
          QT_TRANSLATE_NOOP("Cli",
                            "Adds NAME as ROLE (\"commissioning engineer\", \"customer\") with "
                            "the time to the line's record; report --line shows every sign-off "
                            "above the signature block. Talks to no module."),
          &Session::signOff },
    };
    // QT_TRANSLATE_NOOP only marks a text for the translation tools and leaves it in the source
    // language, so what is returned here still has to be translated under the context "Cli" when
    // it is shown. Translating inside the table would fix the language at the first call, because
    // the static list is filled once. Translations are looked up by the source text: rewording a
    // help text loses its translation until the catalogue is updated. Defaults quoted in the
    // texts, such as 10 samples or 0.5 s for calibrate, are plain words and do not follow a change
    // in the code.
    return table;
}

// Looks for an exact name and tells an unknown one by a null pointer, so the result must be tested
// before it is used. The pointer leads into the static list of Commands(): the caller does not own
// it, must not delete it, and may keep it while the program runs, because the list is constant and
// is not rebuilt. The search goes from the top, so if two entries had the same name the later one
// could never be reached; a new command therefore needs a name of its own. With 18 entries a plain
// walk is enough and no index has to be kept in step.
const CommandSpec *FindCommand(const QString &name)
{
    // The loop variable has to be a reference. The address of c is what gets returned, and with a
    // copy that address would belong to a local object that ends with its turn of the loop,
    // leaving the caller a dangling pointer. Commands() returns a const list, so the walk uses
    // const iterators and the implicitly shared QList has no reason to detach and move its
    // entries, which would spoil pointers given out earlier.
    for (const CommandSpec &c : Commands()) {
        // The whole name must match, with upper and lower case told apart: "scan" fails on the
        // first entry, "ports", and matches the second, while "Scan" or "calib" match nothing, as
        // there are no abbreviations. The entry's spelling counts, not the method's: "loopcheck"
        // is found, "loopCheck" is not. QLatin1String wraps the characters without building a
        // QString for each comparison, which suits these names because they are plain ASCII. The
        // help texts are another matter: those of tags, calibrate and loopcheck hold the degree
        // sign, so this way of reading them should not be carried over without regard to the
        // source encoding.
        if (name == QLatin1String(c.name))
            return &c;
    }
    // Reached when the walk ends without a match, which covers a mistyped command and also an
    // empty or null name, since no entry has an empty one. Nothing is printed here and no default
    // command is put in its place; the null result is the only sign, and what to tell the user is
    // left to the caller.
    return nullptr;
}

} // namespace cli
