/*
 * Message texts for service call statuses, indexed by status value from 0 to 6.
 */
#include "framework/core/service/unitHalvexXMLBeanServiceConsts.h"

const char *const SERVICE_STATUS_DESCRIPTION[7] = {
    "调用服务返回成功",         "调用服务返回错误",
    "系统出现未知错误，请重试", "网络连接失败，请检查网络设置或稍候再试",
    "系统出现未知错误，请重试", "系统出现未知错误，请重试",
    "系统出现未知错误，请重试",
};
