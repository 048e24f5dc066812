#pragma once
// The test harness, in one include (namespace corvena::test):
//   Model.h            events and objects from parameter lists, results read back, fixture files
//   Plugins.h          the build's modules (bundles()), plug-ins made directly (makePlugin)
//   FunctionRun.h      a function run as the host runs it: inputs by purpose, its dialog answered
//   DrawnLayer.h       a layer made from a document and a frame, its drawing recorded
//   Process.h          the built command as a process: input, outputs, folder, limits, a terminal
//   TemporaryFolder.h  a folder of the test's own, removed with what it holds
//   RecordingMainController.h  a main controller that records every call

#include "CorvenaTesting/DrawnLayer.h"
#include "CorvenaTesting/FunctionRun.h"
#include "CorvenaTesting/Model.h"
#include "CorvenaTesting/Plugins.h"
#include "CorvenaTesting/Process.h"
#include "CorvenaTesting/RecordingMainController.h"
#include "CorvenaTesting/TemporaryFolder.h"
