/*
 * Records one simulated line as an initial level plus the sample numbers at which it changes.
 * Advance moves the current sample on and Transition flips the level there. The host empties the
 * recorded list through TakeSimulationTransitions, while level and position carry on.
 */
#include "SimulationChannelDescriptor.h"

#include "BitLevel.h"
#include "SimulationImpl.h"

using host_detail::Flip;

SimulationChannelDescriptor::SimulationChannelDescriptor() : impl_(new Impl) {}
SimulationChannelDescriptor::~SimulationChannelDescriptor() {
  delete impl_;
}

void SimulationChannelDescriptor::SetChannel(const Channel& channel) {
  impl_->channel = channel;
}

void SimulationChannelDescriptor::SetSampleRate(uint32_t sample_rate_hz) {
  impl_->sample_rate = sample_rate_hz;
}

void SimulationChannelDescriptor::SetInitialBitState(BitState initial_bit_state) {
  impl_->initial_level = initial_bit_state == kBitLow ? kBitLow : kBitHigh;
  // Once the line has advanced, its current level is the result of earlier transitions and stays
  // as it is.
  if (impl_->current_sample == 0) impl_->level = impl_->initial_level;
}

void SimulationChannelDescriptor::Advance(uint32_t num_samples) {
  impl_->current_sample += num_samples;
}

void SimulationChannelDescriptor::Transition() {
  Impl& d = *impl_;
  d.level = Flip(d.level);
  // A flip at sample 0 changes the starting level and records nothing: a low line flipped there
  // simply starts high, with an empty list.
  if (d.current_sample == 0) {
    d.initial_level = d.level;
  } else if (!d.transitions.empty() && d.transitions.back() == d.current_sample) {
    d.transitions.pop_back();  // two changes on one sample cancel out
  } else {
    d.transitions.push_back(d.current_sample);
  }
}

void SimulationChannelDescriptor::TransitionIfNeeded(BitState bit_state) {
  if ((bit_state == kBitLow ? kBitLow : kBitHigh) != impl_->level) Transition();
}

uint64_t SimulationChannelDescriptor::GetCurrentSampleNumber() const {
  return impl_->current_sample;
}

BitState SimulationChannelDescriptor::GetCurrentBitState() const {
  return impl_->level;
}
Channel SimulationChannelDescriptor::GetChannel() const {
  return impl_->channel;
}
uint32_t SimulationChannelDescriptor::GetSampleRate() const {
  return impl_->sample_rate;
}
BitState SimulationChannelDescriptor::GetInitialBitState() const {
  return impl_->initial_level;
}
