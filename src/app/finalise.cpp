#include "app/finalise.h"

#include "modules/globaldata.h"
#include "modules/lib.h"

void processEFTResult(const eft::tEftResult& result)
{
    lib::enterFunction("processEFTResult", "MAIN", lib::Value(result.Result));
    // Every card result marks the resume in progress as answered.
    Globals.resumedEFT = true;
    lib::print("card result", result.Result, "not booked: booking card results is not part of this build");
    lib::exitFunction("processEFTResult", "MAIN");
}
