// The front end's subscription to the database server's pushed events. The handlers come later;
// until then the subscription only records that the front end listens.
#pragma once

void FeDbHookSubscribe();
void FeDbHookUnsubscribe();
int FeDbHookSubscribed();
