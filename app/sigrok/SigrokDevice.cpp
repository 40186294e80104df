/*
 * Turns the text of command line options into libsigrok calls on one device. The constructor
 * splits the driver string, starts the driver, scans with the options and opens the first device
 * found; the setup methods then work on that open device. Their order matters: Limit may compute
 * from the rate that Configure has set, and MakeTrigger accepts only channels that SelectChannels
 * has left enabled. Show and Scan build text to print, and Scan does so without opening a device.
 * Failures leave as AppError, with libsigrok's logged reason taken from the shared SigrokContext
 * where there is one.
 */
#include "SigrokDevice.h"

#include <cstring>
#include <utility>

#include <libsigrok/libsigrok.h>

#include "AppError.h"
#include "SigrokValue.h"

namespace {

// Gives at least one part, since an empty text yields one empty part, so callers may read parts[0]
// unchecked. Empty parts are kept: "D0,,D3" split at ',' gives "D0", "" and "D3".
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

std::string Describe(sr_dev_inst* device) {
  std::string text;
  for (const char* part : {sr_dev_inst_vendor_get(device), sr_dev_inst_model_get(device),
                           sr_dev_inst_version_get(device)}) {
    // A missing vendor, model or version is left out before the blank is added, so no double blank
    // appears.
    if (part == nullptr || *part == '\0') continue;
    if (!text.empty()) text += ' ';
    text += part;
  }
  return text;
}

std::string ChannelList(sr_dev_inst* device) {
  std::string logic, analog;
  for (GSList* l = sr_dev_inst_channels_get(device); l != nullptr; l = l->next) {
    const auto* channel = static_cast<const sr_channel*>(l->data);
    // Whatever is not a logic channel is listed as analog. Logic channels D0 and D1 with A0 beside
    // them give "channels D0 D1 (analog, not captured: A0)".
    std::string& list = channel->type == SR_CHANNEL_LOGIC ? logic : analog;
    if (!list.empty()) list += ' ';
    list += channel->name;
  }
  std::string text = "channels " + (logic.empty() ? std::string("none") : logic);
  if (!analog.empty()) text += " (analog, not captured: " + analog + ")";
  return text;
}

// Builds text that can be passed back as --driver: the connection id 1.5 gives "fx2lafw:conn=1.5",
// and a device without an id gives the driver's name alone.
std::string DriverText(const sr_dev_driver* driver, sr_dev_inst* device) {
  std::string driver_text = driver->name;
  const char* conn = sr_dev_inst_connid_get(device);
  if (conn != nullptr && *conn != '\0') driver_text += std::string(":conn=") + conn;
  return driver_text;
}

sr_dev_driver* FindDriver(SigrokContext& context, const std::string& name) {
  sr_dev_driver** drivers = sr_driver_list(context.Get());
  std::string names;
  // libsigrok ends its driver list with a null pointer.
  for (size_t i = 0; drivers != nullptr && drivers[i] != nullptr; ++i) {
    if (name == drivers[i]->name) {
      // A driver must be initialised before it can scan. Only the one asked for is started here,
      // and its refusal is a failure, whereas an unknown name is a usage error.
      const int status = sr_driver_init(context.Get(), drivers[i]);
      if (status != SR_OK) {
        throw AppError::Failure(context.Describe("driver " + name + " cannot start", status));
      }
      return drivers[i];
    }
  }
  throw AppError::Usage("--driver: no driver named '" + name +
                        "' in libsigrok (analyzer-host --scan lists the devices found)");
}

// Gives up the reference that ScanOptions took on each value, then frees the entry and the list. A
// null list is an empty one to GLib, so callers need no check.
void FreeScanOptions(GSList* options) {
  g_slist_free_full(options, [](gpointer p) {
    g_variant_unref(static_cast<sr_config*>(p)->data);
    g_free(p);
  });
}

// The scan options of a driver string ("conn=1.5") as libsigrok takes them. Freed by the
// caller.
GSList* ScanOptions(const std::vector<std::string>& parts) {
  GSList* options = nullptr;
  // Part 0 is the driver's name, so the options begin at 1.
  for (size_t i = 1; i < parts.size(); ++i) {
    const size_t equals = parts[i].find('=');
    // Without '=' the position is npos, which makes the whole part the key and leaves the value
    // empty.
    const std::string key = parts[i].substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : parts[i].substr(equals + 1);
    const sr_key_info* info = sr_key_info_name_get(SR_KEY_CONFIG, key.c_str());
    if (info == nullptr || key.empty()) {
      // The list is a plain pointer that unwinding does not release, so it is freed before each
      // throw.
      FreeScanOptions(options);
      throw AppError::Usage("--driver: no scan option '" + key + "' (such as conn=1.5)");
    }
    std::string why;
    GVariant* data = SigrokValue::ForKey(info->datatype, value, &why);
    if (data == nullptr) {
      FreeScanOptions(options);
      throw AppError::Usage("--driver: " + key + " " + why);
    }
    auto* config = static_cast<sr_config*>(g_malloc0(sizeof(sr_config)));
    config->key = info->key;
    // Makes the list an owner of the value, matched by the unref in FreeScanOptions.
    config->data = g_variant_ref_sink(data);
    options = g_slist_append(options, config);
  }
  return options;
}

// The keys a device (or one of its channel groups) takes, with what it can do with them.
std::vector<std::pair<uint32_t, int>> Keys(sr_dev_driver* driver, sr_dev_inst* device,
                                           const sr_channel_group* group) {
  std::vector<std::pair<uint32_t, int>> keys;
  GArray* options = sr_dev_options(driver, device, group);
  // No options gives an empty result, so Takes answers false whatever the key.
  if (options == nullptr) return keys;
  for (guint i = 0; i < options->len; ++i) {
    const uint32_t key = g_array_index(options, uint32_t, i);
    keys.emplace_back(key, sr_dev_config_capabilities_list(device, group, static_cast<int>(key)));
  }
  // The array is the caller's to free, and TRUE frees its elements with it.
  g_array_free(options, TRUE);
  return keys;
}

// Tests one capability bit, such as SR_CONF_SET, in the mask that Keys gives for the key. A key
// that is not listed counts as not taken.
bool Takes(sr_dev_driver* driver, sr_dev_inst* device, const sr_channel_group* group, uint32_t key,
           int capability) {
  for (const auto& [k, caps] : Keys(driver, device, group)) {
    if (k == key) return (caps & capability) != 0;
  }
  return false;
}

// One logic channel is enough, so a group that mixes logic and analog channels counts too.
bool HoldsLogic(const sr_channel_group* group) {
  for (GSList* l = group->channels; l != nullptr; l = l->next) {
    if (static_cast<const sr_channel*>(l->data)->type == SR_CHANNEL_LOGIC) return true;
  }
  return false;
}

}  // namespace

SigrokDevice::SigrokDevice(SigrokContext& context, const std::string& driver_text)
    : context_(context), driver_text_(driver_text) {
  const std::vector<std::string> parts = Split(driver_text, ':');
  if (parts[0].empty()) throw AppError::Usage("--driver needs a driver's name, such as demo");
  driver_ = FindDriver(context, parts[0]);
  GSList* options = ScanOptions(parts);
  GSList* devices = sr_driver_scan(driver_, options);
  // The options are needed only for the scan, and freeing them here covers the throw below as
  // well.
  FreeScanOptions(options);
  if (devices == nullptr) {
    const std::string logged = context_.TakeLastError();
    throw AppError::Failure("--driver " + driver_text + ": no device found" +
                            (logged.empty() ? "" : " (" + logged + ")"));
  }
  // The first device is taken even when several are found; a conn option in the driver string
  // narrows the scan.
  device_ = static_cast<sr_dev_inst*>(devices->data);
  // Frees the list alone: the device instances belong to the driver, so device_ stays valid.
  g_slist_free(devices);
  const int status = sr_dev_open(device_);
  if (status != SR_OK)
    throw AppError::Failure(context_.Describe(driver_text + ": cannot open the device", status));
  open_ = true;
}

SigrokDevice::~SigrokDevice() {
  if (open_) sr_dev_close(device_);
}

void SigrokDevice::Configure(const std::string& assignment) {
  const size_t equals = assignment.find('=');
  // Only the first '=' separates, so "a=b=c" sets the key a to "b=c".
  const std::string key = assignment.substr(0, equals);
  const std::string value = equals == std::string::npos ? "" : assignment.substr(equals + 1);
  const std::string where = "--config " + assignment;
  const sr_key_info* info = sr_key_info_name_get(SR_KEY_CONFIG, key.c_str());
  if (info == nullptr) {
    throw AppError::Usage(where + ": no option '" + key + "' (see --driver " + driver_text_ +
                          " --show)");
  }
  // The device itself, or its first group of logic channels that takes the key.
  const sr_channel_group* group = nullptr;
  if (!Takes(driver_, device_, nullptr, info->key, SR_CONF_SET)) {
    bool found = false;
    for (GSList* l = sr_dev_inst_channel_groups_get(device_); l != nullptr && !found; l = l->next) {
      const auto* candidate = static_cast<const sr_channel_group*>(l->data);
      // A group with analog channels alone is passed over even if it takes the key, since those
      // channels are not captured.
      if (HoldsLogic(candidate) && Takes(driver_, device_, candidate, info->key, SR_CONF_SET)) {
        group = candidate;
        found = true;
      }
    }
    if (!found) {
      throw AppError::Usage(where + ": " + driver_text_ + " cannot set '" + key +
                            "' (see --driver " + driver_text_ + " --show)");
    }
  }
  std::string why;
  GVariant* data = SigrokValue::ForKey(info->datatype, value, &why);
  if (data == nullptr)
    throw AppError::Usage(where + ": " + key + " " + why);
  // Takes a reference of its own before the call, so the unref below is right whether the device
  // accepts the value or not.
  g_variant_ref_sink(data);
  const int status = sr_config_set(device_, group, info->key, data);
  g_variant_unref(data);
  if (status != SR_OK) {
    // The logged reason is preferred; the general text of the status stands in only when nothing
    // was logged.
    const std::string logged = context_.TakeLastError();
    throw AppError::Usage(
        where + ": " + driver_text_ + " refuses the value" +
        (logged.empty() ? " (" + std::string(sr_strerror(status)) + ")" : " (" + logged + ")"));
  }
}

void SigrokDevice::Limit(uint64_t samples, uint64_t milliseconds) {
  uint32_t key = 0;
  uint64_t value = 0;
  // A sample count wins when both limits are given.
  if (samples != 0) {
    key = SR_CONF_LIMIT_SAMPLES;
    value = samples;
    samples_wanted_ = samples;
  } else if (milliseconds != 0) {
    if (Takes(driver_, device_, nullptr, SR_CONF_LIMIT_MSEC, SR_CONF_SET)) {
      key = SR_CONF_LIMIT_MSEC;
      value = milliseconds;
    } else {
      // Without a time limit of its own, the device gets a sample count worked out from its
      // current rate. A rate changed after this would make the count stand for another duration.
      GVariant* rate = nullptr;
      if (sr_config_get(driver_, device_, nullptr, SR_CONF_SAMPLERATE, &rate) != SR_OK) {
        throw AppError::Usage("--time: " + driver_text_ +
                              " has neither a time limit nor a known rate; "
                              "give --samples");
      }
      key = SR_CONF_LIMIT_SAMPLES;
      // At 1000000 Hz, 250 ms gives 1000000 * 250 / 1000 = 250000 samples. Multiplying first keeps
      // the precision of rates below 1000 Hz; a fraction of a sample is dropped.
      value = g_variant_get_uint64(rate) * milliseconds / 1000;
      g_variant_unref(rate);
      // The duration has become a fixed count, so SamplesWanted() reports it; under the device's
      // own time limit it stays 0.
      samples_wanted_ = value;
    }
  } else {
    // A continuous capture, where the device says so; others run until stopped anyway.
    if (Takes(driver_, device_, nullptr, SR_CONF_CONTINUOUS, SR_CONF_SET)) {
      sr_config_set(device_, nullptr, SR_CONF_CONTINUOUS, g_variant_new_boolean(TRUE));
    }
    return;
  }
  // libsigrok takes over the floating reference of the new value, so there is nothing to release
  // here.
  const int status = sr_config_set(device_, nullptr, key, g_variant_new_uint64(value));
  if (status != SR_OK) {
    throw AppError::Usage(context_.Describe(std::string(samples != 0 ? "--samples" : "--time") +
                                                ": " + driver_text_ + " refuses the limit",
                                            status));
  }
}

void SigrokDevice::SelectChannels(const std::string& names) {
  std::vector<std::string> wanted;
  // Split would turn "" into one empty name to look up; an empty list stands for all the logic
  // channels instead.
  if (!names.empty()) wanted = Split(names, ',');
  // Gathered before the checks because both error messages below list the names to choose from.
  std::string logic_names;
  for (GSList* l = sr_dev_inst_channels_get(device_); l != nullptr; l = l->next) {
    const auto* channel = static_cast<const sr_channel*>(l->data);
    if (channel->type != SR_CHANNEL_LOGIC) continue;
    if (!logic_names.empty()) logic_names += ", ";
    logic_names += channel->name;
  }
  // The names are all checked before the first channel is switched, so a wrong one leaves the
  // selection as it was.
  for (const std::string& name : wanted) {
    bool found = false;
    for (GSList* l = sr_dev_inst_channels_get(device_); l != nullptr && !found; l = l->next) {
      const auto* channel = static_cast<const sr_channel*>(l->data);
      if (name != channel->name) continue;
      if (channel->type != SR_CHANNEL_LOGIC) {
        throw AppError::Usage("--channels: " + name +
                              " is an analog channel; only logic "
                              "channels are captured (" +
                              logic_names + ")");
      }
      found = true;
    }
    if (!found) {
      throw AppError::Usage("--channels: " + driver_text_ + " has no channel '" + name + "' (" +
                            logic_names + ")");
    }
  }
  for (GSList* l = sr_dev_inst_channels_get(device_); l != nullptr; l = l->next) {
    auto* channel = static_cast<sr_channel*>(l->data);
    bool enable = channel->type == SR_CHANNEL_LOGIC;
    // With "D0,D3" on a device with D0 to D7, two channels end up on and six off. A name given
    // twice changes nothing.
    if (enable && !wanted.empty()) {
      enable = false;
      for (const std::string& name : wanted)
        enable = enable || name == channel->name;
    }
    sr_dev_channel_enable(channel, enable ? TRUE : FALSE);
  }
}

sr_trigger* SigrokDevice::MakeTrigger(const std::string& triggers) const {
  if (triggers.empty()) return nullptr;
  GVariant* offered = nullptr;
  if (sr_config_list(driver_, device_, nullptr, SR_CONF_TRIGGER_MATCH, &offered) != SR_OK) {
    throw AppError::Usage("--triggers: " + driver_text_ + " has no trigger");
  }
  gsize count = 0;
  const gint32* matches =
      static_cast<const gint32*>(g_variant_get_fixed_array(offered, &count, sizeof(gint32)));
  // The array lies inside offered, so it is copied before offered is released.
  std::vector<int> allowed(matches, matches + count);
  const std::string letters = SigrokValue::FormatList(SR_CONF_TRIGGER_MATCH, offered);
  g_variant_unref(offered);

  sr_trigger* trigger = sr_trigger_new(nullptr);
  // The conditions share one stage, so "D0=r,D1=0" asks for both at the same time.
  sr_trigger_stage* stage = sr_trigger_stage_add(trigger);
  try {
    for (const std::string& part : Split(triggers, ',')) {
      const size_t equals = part.find('=');
      const std::string name = part.substr(0, equals);
      const std::string match = equals == std::string::npos ? "" : part.substr(equals + 1);
      sr_channel* channel = nullptr;
      for (GSList* l = sr_dev_inst_channels_get(device_); l != nullptr; l = l->next) {
        auto* candidate = static_cast<sr_channel*>(l->data);
        // A channel that SelectChannels switched off is refused, since its trigger would watch
        // something that is not captured.
        if (name == candidate->name && candidate->type == SR_CHANNEL_LOGIC && candidate->enabled)
          channel = candidate;
      }
      if (channel == nullptr) {
        throw AppError::Usage("--triggers: '" + part + "' names no logic channel being captured");
      }
      static const std::pair<const char*, int> kMatches[] = {{"0", SR_TRIGGER_ZERO},
                                                             {"1", SR_TRIGGER_ONE},
                                                             {"r", SR_TRIGGER_RISING},
                                                             {"f", SR_TRIGGER_FALLING},
                                                             {"e", SR_TRIGGER_EDGE}};
      // 0 means that no letter matched; libsigrok's match types start above it.
      int type = 0;
      for (const auto& [text, value] : kMatches) {
        if (match == text) type = value;
      }
      bool offered_match = false;
      for (int a : allowed)
        offered_match = offered_match || a == type;
      // "D0=x" fails on the type 0, and "D0=e" fails on the second test when the device offers
      // only levels.
      if (type == 0 || !offered_match) {
        throw AppError::Usage("--triggers: '" + part + "': " + driver_text_ +
                              " triggers on one of " + letters + " per channel");
      }
      // The last argument is a threshold for analog matches and has no bearing on logic ones.
      sr_trigger_match_add(stage, channel, type, 0);
    }
  } catch (...) {
    // The caller owns the trigger only once it is returned, so a throw frees it here, with its
    // stage and matches.
    sr_trigger_free(trigger);
    throw;
  }
  return trigger;
}

std::string SigrokDevice::Show() const {
  std::string text =
      DriverText(driver_, device_) + "  " + Describe(device_) + "\n" + ChannelList(device_) + "\n";
  const auto list_keys = [&](const sr_channel_group* group) {
    for (const auto& [key, caps] : Keys(driver_, device_, group)) {
      const sr_key_info* info = sr_key_info_get(SR_KEY_CONFIG, key);
      // A key that this libsigrok has no description of has no name to print, so it is left out.
      if (info == nullptr) continue;
      std::string line = std::string("  ") + info->id;
      if (group != nullptr) line += std::string(" (channel group ") + group->name + ")";
      GVariant* value = nullptr;
      // The device is asked only for what its capabilities name, and a query that fails just
      // leaves its part out of the line.
      if ((caps & SR_CONF_LIST) && sr_config_list(driver_, device_, group, key, &value) == SR_OK &&
          value != nullptr) {
        line += ": " + SigrokValue::FormatList(key, value);
        g_variant_unref(value);
      } else if (info->datatype == SR_T_BOOL) {
        line += ": on, off";
      }
      // The earlier value may have been released, so the pointer is cleared before it is used and
      // tested again.
      value = nullptr;
      if ((caps & SR_CONF_GET) && sr_config_get(driver_, device_, group, key, &value) == SR_OK &&
          value != nullptr) {
        line += " (now " + SigrokValue::Format(key, value) + ")";
        g_variant_unref(value);
      }
      text += line + "\n";
    }
  };
  text += "options:\n";
  list_keys(nullptr);
  for (GSList* l = sr_dev_inst_channel_groups_get(device_); l != nullptr; l = l->next) {
    const auto* group = static_cast<const sr_channel_group*>(l->data);
    // Configure does not set keys on groups without logic channels, so they are not shown.
    if (HoldsLogic(group)) list_keys(group);
  }
  return text;
}

std::string SigrokDevice::Scan(SigrokContext& context, const std::string& driver_text) {
  std::vector<sr_dev_driver*> drivers;
  GSList* options = nullptr;
  if (!driver_text.empty()) {
    const std::vector<std::string> parts = Split(driver_text, ':');
    drivers.push_back(FindDriver(context, parts[0]));
    options = ScanOptions(parts);
  } else {
    sr_dev_driver** all = sr_driver_list(context.Get());
    for (size_t i = 0; all != nullptr && all[i] != nullptr; ++i) {
      // When all drivers are scanned, one that cannot start is passed over; a driver named by the
      // user makes FindDriver throw instead.
      if (sr_driver_init(context.Get(), all[i]) == SR_OK) drivers.push_back(all[i]);
    }
  }
  std::string text;
  for (sr_dev_driver* driver : drivers) {
    // The options are used again for each driver and stay null when none was named, so they are
    // freed only after the loop.
    GSList* devices = sr_driver_scan(driver, options);
    for (GSList* l = devices; l != nullptr; l = l->next) {
      auto* device = static_cast<sr_dev_inst*>(l->data);
      text +=
          DriverText(driver, device) + "  " + Describe(device) + "  " + ChannelList(device) + "\n";
    }
    g_slist_free(devices);
  }
  FreeScanOptions(options);
  // Drops what the drivers logged while scanning, so that a later message does not quote it.
  context.TakeLastError();
  // Each device adds a line, so an empty text means that none was found.
  if (text.empty()) {
    throw AppError::Failure(driver_text.empty() ? "--scan: no device found"
                                                : "--scan: no device found for " + driver_text);
  }
  return text;
}
