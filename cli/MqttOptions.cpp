// watch --line --mqtt's options: the broker's address, where the user name and
// password come from, the queue's bound.
#include "cli/Session.h"

#include "client/records/mqtt/MqttPublisher.h"

namespace cli {

std::optional<int> Session::readMqttOptions(WatchPlan &plan)
{
    if (!has(Opt::Mqtt)) {
        // Without --mqtt these two would have no effect, so they are refused instead of passed
        // over.
        for (Opt o : { Opt::MqttCredentials, Opt::MqttQueue }) {
            if (has(o))
                return usage(tr("--%1 goes with --mqtt.").arg(OptionName(o)));
        }
        return std::nullopt;
    }
    if (!lineFile)
        return usage(tr("--mqtt goes with --line: its topics name the line and each module."));
    const mqtt::ParsedTarget target = mqtt::ParseTarget(value(Opt::Mqtt));
    if (!target.target)
        return usage(QStringLiteral("--mqtt: ") + target.problem + QLatin1Char('.'));
    // Called even when --mqtt-credentials is not given, so a problem found then is reported under
    // that option's name as well.
    const mqtt::ReadCredentials credentials
            = mqtt::CredentialsFrom(has(Opt::MqttCredentials) ? value(Opt::MqttCredentials)
                                                               : QString());
    if (!credentials.problem.isEmpty())
        return usage(QStringLiteral("--mqtt-credentials: ") + credentials.problem
                     + QLatin1Char('.'));
    mqtt::Publisher::Options options;
    options.target = *target.target;
    options.credentials = credentials.credentials;
    // Without --mqtt-queue the publisher's own default bound stays.
    if (has(Opt::MqttQueue)) {
        const auto bound = intOption(Opt::MqttQueue, 1, 10000000, tr("a number of messages"));
        if (!bound)
            return ExitUsage;
        options.queueBound = *bound;
    }
    // Set only after every check has passed: an early return leaves the plan as it was, and a
    // filled plan.mqtt is what makes the watch publish.
    plan.mqtt = options;
    return std::nullopt;
}

} // namespace cli
