// zavo-cert: the user's own certificate for the endpoint. "create" makes an authority limited to
// the endpoint's host name and the server certificate it issues, writes both into the user's
// Zavo data folder and destroys the authority's key; "trust" and "untrust" add it to and remove
// it from the user's browsers' certificate databases; "status" shows what is in use.
#include "gateway/GatewayDefaults.h"
#include "gateway/GatewaySettings.h"
#include "platform/process/Process.h"
#include "platform/files/Profile.h"
#include "tools/ToolCommandLine.h"
#include "tools/zavo-cert/UserTrust.h"
#include "tools/zavo-cert/UserCertificate.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The whole text goes to SplitToolCommandLine as the help text and is printed again after an
// unknown command. The 825 days are typed in here, so a new value of kDefaultServerCertificateDays
// needs a change here too.
constexpr const char* kHelp =
    "Usage:\n"
    "  zavo-cert create [--host NAME] [--days N] [--profile FILE] [--name FILES]\n"
    "      Makes a certificate authority that can vouch for the endpoint's host name only, and the\n"
    "      endpoint's certificate (ECDSA P-256, default 825 days). Writes the certificate, the\n"
    "      authority's certificate and the certificate's key to zavo.pem (mode 0600) and the\n"
    "      authority's certificate to zavo-ca.pem, both in $XDG_DATA_HOME/zavo (~/.local/share/zavo).\n"
    "      The authority's private key is destroyed: run create again to renew, which replaces both.\n"
    "  zavo-cert trust [--host NAME] [--profile FILE] [--system] [--name FILES]\n"
    "      Adds the authority to the user's NSS database (~/.pki/nssdb, read by Chromium; created\n"
    "      when missing) and to every Firefox profile, with certutil (libnss3-tools). --system, as\n"
    "      root, also adds it to the system's store (update-ca-certificates).\n"
    "  zavo-cert untrust [--host NAME] [--profile FILE] [--system] [--name FILES]\n"
    "      Removes the authority from all of them.\n"
    "  zavo-cert status [--host NAME] [--profile FILE] [--name FILES]\n"
    "      Shows the certificate in use, its expiry, and where its authority is trusted.\n"
    "  zavo-cert --help\n"
    "The host name is --host, else EndpointHostName of section [Gateway] in the profile (--profile,\n"
    "else zavo.ini beside this program), else the development name.\n"
    "--name FILES works on FILES.pem and FILES-ca.pem instead of zavo.pem and zavo-ca.pem: another\n"
    "host's certificate with an authority of its own (for example the development site's:\n"
    "--host app.ledgro.localhost --name demo). Zavo itself uses zavo.pem only.\n";

// What ParseOptions gathers for one command. strHost stays empty until --host or ResolveHost fills
// it, so ResolveHost has to run before a request is built from it.
struct Options {
    std::string strHost;
    std::string strProfile;
    std::string strName = kEndpointCertificateName;
    int nDays = kDefaultServerCertificateDays;
    bool bSystem = false;
};

// Returns 2, the exit status for a wrong command line; work that was tried and failed ends with 1
// (Report). ParseOptions uses only the message and leaves the status to main.
int Usage(const std::string& strText)
{
    std::cerr << "zavo-cert: " << strText << " (see --help)\n";
    return 2;
}

// Reads the options the command allows; false (after saying why) on anything else.
bool ParseOptions(const std::vector<std::string>& args, const std::vector<std::string>& allowed, Options& options)
{
    // An option given twice is not an error: the later value replaces the earlier one.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& strOption = args[i];
        // This test comes first so that the branches below see only options the command allows.
        // The last else relies on it: what is left there can only be --days.
        if (std::find(allowed.begin(), allowed.end(), strOption) == allowed.end()) {
            Usage("unknown option " + strOption);
            return false;
        }
        // The one option without a value, so it is handled before the next argument is looked for.
        if (strOption == "--system") {
            options.bSystem = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            Usage(strOption + " needs a value");
            return false;
        }
        // Stepping i here keeps the loop from reading the value as the next option.
        const std::string& strValue = args[++i];
        if (strOption == "--host") {
            options.strHost = strValue;
        } else if (strOption == "--profile") {
            options.strProfile = strValue;
        } else if (strOption == "--name") {
            // The name becomes part of file names in the user's Zavo folder, so it is checked
            // before anything can use it.
            if (!IsCertificateFileName(strValue)) {
                Usage("--name must be 1 to 32 letters, digits, '-' or '_'");
                return false;
            }
            options.strName = strValue;
        } else {
            char* pEnd = nullptr;
            long nDays = std::strtol(strValue.c_str(), &pEnd, 10);
            // Three kinds of bad number end here: no digits at all (pEnd has not moved), text
            // after the digits ("30x" stops at the x), and values out of range. A number too large
            // for long comes back from strtol as LONG_MAX and fails the upper bound.
            if (pEnd == strValue.c_str() || *pEnd != '\0' || nDays < 1 || nDays > kMaxCertificateDays) {
                Usage("--days must be a number from 1 to " + std::to_string(kMaxCertificateDays));
                return false;
            }
            options.nDays = static_cast<int>(nDays);
        }
    }
    return true;
}

// The endpoint's host name: --host, else the profile's, else the development default. Zavo
// reads the same key of the same file, so both agree on the name without being told twice.
bool ResolveHost(Options& options)
{
    // --host wins outright: the profile is then not opened, and a wrong --profile goes unnoticed.
    if (!options.strHost.empty()) {
        return true;
    }
    std::string strProfile = options.strProfile;
    if (strProfile.empty()) {
        // A zavo.ini missing beside the program is no error and leads to the development name
        // below. Only a profile the user named has to exist, because falling back silently would
        // make a certificate for the wrong host.
        strProfile = GetModuleFolder() + "zavo.ini";
    } else if (std::error_code ec; !std::filesystem::is_regular_file(strProfile, ec)) {
        std::cerr << "zavo-cert: cannot read the profile " << strProfile << '\n';
        return false;
    }
    CProfile profile;
    profile.SetPath(strProfile);
    options.strHost = profile.GetProfileString(kGatewayProfileSection, "EndpointHostName", kDevEndpointHostName);
    return true;
}

// " --host H --name N" for the hint after create, when the certificate is not the endpoint's.
std::string NameOption(const Options& options)
{
    // The endpoint's own files need no extra options. For others both options are repeated: a
    // plain "trust" would take the host from the profile and the files from the default name. With
    // --name demo the hint reads "trust --host app.ledgro.localhost --name demo".
    if (options.strName == kEndpointCertificateName) {
        return std::string();
    }
    return " --host " + options.strHost + " --name " + options.strName;
}

// Prints the messages in the order they were recorded, errors to standard error and notes to
// standard output. The exit status comes from bOk alone, not from whether an error line was
// printed.
int Report(const CCertResult& result)
{
    for (const CCertMessage& message : result.messages) {
        if (message.bError) {
            std::cerr << "zavo-cert: " << message.strText << '\n';
        } else {
            std::cout << message.strText << '\n';
        }
    }
    return result.bOk ? 0 : 1;
}

}  // namespace

// Each command has the same path: parse with its own list of allowed options (2 on misuse),
// resolve the host (1 on failure), call the library function and turn its result into text and a
// status through Report.
int main(int argc, char** argv)
{
    std::string strCommand;
    std::vector<std::string> args;
    int nStatus = 0;
    // False means there is nothing left to run, and nStatus already holds the exit status to end
    // with.
    if (!SplitToolCommandLine(argc, argv, kHelp, strCommand, args, nStatus)) {
        return nStatus;
    }
    Options options;
    if (strCommand == "create") {
        if (!ParseOptions(args, {"--host", "--days", "--profile", "--name"}, options)) {
            return 2;
        }
        if (!ResolveHost(options)) {
            return 1;
        }
        // The hint below is printed only after success, since there is no new authority to trust
        // otherwise.
        const int nStatus = Report(CreateUserCertificate(options.strHost, options.nDays, options.strName));
        if (nStatus == 0) {
            std::cout << "run 'zavo-cert trust" << NameOption(options)
                      << "' so that the browsers trust the new authority\n";
        }
        return nStatus;
    }
    if (strCommand == "trust" || strCommand == "untrust") {
        if (!ParseOptions(args, {"--host", "--profile", "--system", "--name"}, options)) {
            return 2;
        }
        if (!ResolveHost(options)) {
            return 1;
        }
        // The fields are filled by position, so a change in the order of CTrustRequest's members
        // must be followed here and in status below.
        const CTrustRequest request{options.strHost, std::string(), options.bSystem, options.strName};
        return Report(strCommand == "trust" ? TrustUserAuthority(request) : UntrustUserAuthority(request));
    }
    if (strCommand == "status") {
        if (!ParseOptions(args, {"--host", "--profile", "--name"}, options)) {
            return 2;
        }
        if (!ResolveHost(options)) {
            return 1;
        }
        // Only the endpoint's certificate has one beside the program to fall back to.
        const std::string strFallback =
            options.strName == kEndpointCertificateName ? GetModuleFolder() + kServerPemName : std::string();
        // Both reports are made even when the first one fails, so the user sees the trust as well
        // as the files. The status of the files wins: with 1 for the files and 0 for the trust the
        // program ends with 1.
        const int nFiles = Report(DescribeUserCertificate(strFallback, options.strName));
        const int nTrust =
            Report(DescribeTrust(CTrustRequest{options.strHost, std::string(), false, options.strName}));
        return nFiles != 0 ? nFiles : nTrust;
    }
    std::cerr << "zavo-cert: unknown command " << strCommand << "\n" << kHelp;
    return 2;
}
