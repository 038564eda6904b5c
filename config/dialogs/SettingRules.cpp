/*
 * Checks on host-order IPv4 values and other upload settings, each returning a translated message
 * that names the field, or an empty QString when the value passes. A mask is tested first for
 * contiguity and then for prefix length. gatewayProblem tests its conditions in order and reports
 * only the first one that fails. prefixLength and broadcastOf are internal helpers that shape the
 * messages and comparisons.
 */
#include "config/dialogs/SettingRules.h"

#include <QCoreApplication>

namespace {

// A subnet of fewer than four addresses has no room for a host beside its network and
// broadcast addresses (the /31 point-to-point form is not one a camera is set up for).
constexpr int LONGEST_PREFIX = 30;

int prefixLength(uint32_t mask)
{
    int length = 0;
    while (length < 32 && (mask & (0x80000000u >> length)) != 0)
        ++length;
    return length;
}

uint32_t broadcastOf(uint32_t address, uint32_t mask)
{
    return (address & mask) | ~mask;
}

} // namespace

QString addressString(uint32_t a)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(a >> 24)
        .arg((a >> 16) & 0xFF)
        .arg((a >> 8) & 0xFF)
        .arg(a & 0xFF);
}

bool contiguousMask(uint32_t mask)
{
    // The zeros after the ones, plus one, are a single bit (or nothing for all ones).
    const uint32_t hostBits = ~mask;
    return mask != 0 && (hostBits & (hostBits + 1)) == 0;
}

QString maskProblem(uint32_t mask)
{
    if (!contiguousMask(mask))
        return QCoreApplication::translate(
                   "SettingRules", "子网掩码: %1 不是连续的 1 后跟连续的 0（例如 255.255.255.0）。")
            .arg(addressString(mask));
    if (prefixLength(mask) > LONGEST_PREFIX)
        return QCoreApplication::translate(
                   "SettingRules", "子网掩码: %1 不留可用的主机地址，最长为 255.255.255.252。")
            .arg(addressString(mask));
    return {};
}

QString addressProblem(uint32_t address, uint32_t mask)
{
    // Host bits that are all zero make the address the subnet's network address.
    if ((address & ~mask) == 0)
        return QCoreApplication::translate("SettingRules",
                                           "IP 地址: %1 是子网的网络地址，不能用作相机的地址。")
            .arg(addressString(address));
    if (address == broadcastOf(address, mask))
        return QCoreApplication::translate("SettingRules",
                                           "IP 地址: %1 是子网的广播地址，不能用作相机的地址。")
            .arg(addressString(address));
    return {};
}

QString gatewayProblem(uint32_t gateway, uint32_t address, uint32_t mask)
{
    if ((gateway & mask) != (address & mask))
        return QCoreApplication::translate("SettingRules", "默认网关: %1 不在相机的子网 %2/%3 内。")
            .arg(addressString(gateway), addressString(address & mask))
            .arg(prefixLength(mask));
    if ((gateway & ~mask) == 0 || gateway == broadcastOf(address, mask))
        return QCoreApplication::translate("SettingRules",
                                           "默认网关: %1 是子网的网络地址或广播地址。")
            .arg(addressString(gateway));
    if (gateway == address)
        return QCoreApplication::translate("SettingRules", "默认网关: %1 就是相机自己的地址。")
            .arg(addressString(gateway));
    return {};
}

QString hostAddressProblem(const QString& name, bool enabled, uint32_t address)
{
    if (enabled && address == 0)
        return QCoreApplication::translate("SettingRules",
                                           "%1 地址: 启用的主机需要一个 0.0.0.0 以外的地址。")
            .arg(name);
    return {};
}

QString hostPortProblem(const QString& name, bool enabled, int32_t port)
{
    // A disabled host's port is not checked, so any stored value passes.
    if (enabled && (port < 1 || port > 65535))
        return QCoreApplication::translate("SettingRules",
                                           "%1 端口: 启用的主机需要 1 到 65535 之间的端口。")
            .arg(name);
    return {};
}

QString platformAddressProblem(bool enabled, const QString& serverUri)
{
    if (enabled && serverUri.trimmed().isEmpty())
        return QCoreApplication::translate("SettingRules", "服务地址: 启用上传到平台时不能为空。");
    return {};
}

QString exceptionalValueProblem(float value)
{
    // Written as !(value > 0) so that NaN, which fails every comparison, is refused along with
    // zero and negative values.
    if (!(value > 0.0f) || value > EXCEPTIONAL_VALUE_MAX)
        return QCoreApplication::translate("SettingRules",
                                           "异常值: 请输入大于 0、不超过 %1 的数 (mm)。")
            .arg(static_cast<double>(EXCEPTIONAL_VALUE_MAX));
    return {};
}
