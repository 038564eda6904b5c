<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AlarmDetail</name>
    <message>
        <source>相机已更换</source>
        <translation>camera changed</translation>
    </message>
</context>
<context>
    <name>AlarmKind</name>
    <message>
        <source>超限</source>
        <translation>Over limit</translation>
    </message>
    <message>
        <source>靶标丢失</source>
        <translation>Target lost</translation>
    </message>
    <message>
        <source>相机无数据</source>
        <translation>No sign of life</translation>
    </message>
    <message>
        <source>无测量数据</source>
        <translation>No measurement</translation>
    </message>
    <message>
        <source>存储失败</source>
        <translation>Storage failure</translation>
    </message>
</context>
<context>
    <name>CAlarmList</name>
    <message>
        <source>报警列表</source>
        <translation>Alarm List</translation>
    </message>
    <message>
        <source>最近24小时</source>
        <translation>Last 24 hours</translation>
    </message>
    <message>
        <source>最近7天</source>
        <translation>Last 7 days</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>本次运行的报警在前; 较早的报警:</source>
        <translation>Alarms of this run first; earlier alarms:</translation>
    </message>
    <message>
        <source>报警时间</source>
        <translation>Raised</translation>
    </message>
    <message>
        <source>解除时间</source>
        <translation>Cleared</translation>
    </message>
    <message>
        <source>确认时间</source>
        <translation>Acknowledged</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>靶标</source>
        <translation>Target</translation>
    </message>
    <message>
        <source>值(mm)</source>
        <translation>Value (mm)</translation>
    </message>
    <message>
        <source>限值(mm)</source>
        <translation>Limit (mm)</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>Acknowledge</translation>
    </message>
    <message>
        <source>全部确认</source>
        <translation>Acknowledge All</translation>
    </message>
    <message>
        <source>较早的报警 (%1)</source>
        <translation>Earlier alarms (%1)</translation>
    </message>
    <message>
        <source>: 无法读取 </source>
        <translation>: cannot be read: </translation>
    </message>
    <message>
        <source>: 无</source>
        <translation>: none</translation>
    </message>
    <message>
        <source>: 仅显示最新 %1 条</source>
        <translation>: only the newest %1 shown</translation>
    </message>
</context>
<context>
    <name>CChartChildView</name>
    <message>
        <source> 停于</source>
        <translation> stopped at</translation>
    </message>
    <message>
        <source>放大</source>
        <translation>Zoom In</translation>
    </message>
    <message>
        <source>缩小</source>
        <translation>Zoom Out</translation>
    </message>
    <message>
        <source>靶标%1</source>
        <translation>Target %1</translation>
    </message>
</context>
<context>
    <name>CDialogAddTarget</name>
    <message>
        <source>靶标直径(mm)</source>
        <translation>Target diameter (mm)</translation>
    </message>
    <message>
        <source>靶标直径(piexl)</source>
        <translation>Target diameter (pixels)</translation>
    </message>
    <message>
        <source>最大直径偏差(%)</source>
        <translation>Maximum diameter deviation (%)</translation>
    </message>
</context>
<context>
    <name>CDialogAlarmLimits</name>
    <message>
        <source>报警限值</source>
        <translation>Alarm Limits</translation>
    </message>
    <message>
        <source>连续次数</source>
        <translation>Consecutive</translation>
    </message>
    <message>
        <source>靶标%1</source>
        <translation>Target %1</translation>
    </message>
    <message>
        <source>相机没有配置靶标。</source>
        <translation>The camera has no targets configured.</translation>
    </message>
    <message>
        <source>靶标数量已变为%1：限值按序号保留，靶标%1及以后的限值不再使用。</source>
        <translation>The number of targets is now %1: limits are kept by index; the limits of target %1 and above are no longer used.</translation>
    </message>
    <message>
        <source>空白表示不监视；限值按靶标序号保存。</source>
        <translation>A blank cell is not watched; limits are stored by target index.</translation>
    </message>
    <message>
        <source>靶标%1的限值无效：限值须为正数(mm)或空白，连续次数须为1到%2。</source>
        <translation>Invalid limits for target %1: a limit must be a positive number (mm) or blank, the consecutive count 1 to %2.</translation>
    </message>
</context>
<context>
    <name>CDialogConnection</name>
    <message>
        <source>请输入相机的 IP 地址或主机名。</source>
        <translation>Enter the camera&apos;s IP address or host name.</translation>
    </message>
    <message>
        <source>地址 &quot;%1&quot; 中含有 IP 地址和主机名都不能含有的字符 &quot;%2&quot;。</source>
        <translation>The address &quot;%1&quot; contains the character &quot;%2&quot;, which neither an IP address nor a host name may contain.</translation>
    </message>
</context>
<context>
    <name>CDialogExport</name>
    <message>
        <source>导出CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>全部相机</source>
        <translation>All cameras</translation>
    </message>
    <message>
        <source>全部靶标</source>
        <translation>All targets</translation>
    </message>
    <message>
        <source>浏览…</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>从</source>
        <translation>From</translation>
    </message>
    <message>
        <source>到</source>
        <translation>To</translation>
    </message>
    <message>
        <source>相机</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>靶标</source>
        <translation>Targets</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>请填写日期和时间, 例如 2026-12-15 20:30:00, 或只填日期 2026-12-15。</source>
        <translation>Enter a date and time, e.g. 2026-12-15 20:30:00, or a date alone, 2026-12-15.</translation>
    </message>
    <message>
        <source>&quot;从&quot; 不是时间: %1
</source>
        <translation>&quot;From&quot; is not a time: %1
</translation>
    </message>
    <message>
        <source>&quot;到&quot; 不是时间: %1
</source>
        <translation>&quot;To&quot; is not a time: %1
</translation>
    </message>
    <message>
        <source>开始时间晚于结束时间。</source>
        <translation>The start time is after the end time.</translation>
    </message>
    <message>
        <source>靶标请填写 0 到 47 的序号, 以逗号分隔, 例如 0,2,5。</source>
        <translation>Enter target indexes from 0 to 47, separated by commas, e.g. 0,2,5.</translation>
    </message>
    <message>
        <source>请填写文件名。</source>
        <translation>Enter a file name.</translation>
    </message>
    <message>
        <source>不能导出到这里: %1</source>
        <translation>Cannot export here: %1</translation>
    </message>
    <message>
        <source>%1 已存在。要替换它吗?</source>
        <translation>%1 already exists. Replace it?</translation>
    </message>
    <message>
        <source>正在导出…</source>
        <translation>Exporting…</translation>
    </message>
    <message>
        <source>导出失败: %1</source>
        <translation>Export failed: %1</translation>
    </message>
    <message>
        <source>已导出 %1 行到 %2</source>
        <translation>Exported %1 rows to %2</translation>
    </message>
</context>
<context>
    <name>CDialogExportTimeField</name>
    <message>
        <source>日历</source>
        <translation>Calendar</translation>
    </message>
</context>
<context>
    <name>CDialogExposure</name>
    <message>
        <source>无法读取相机的曝光参数（相机未连接或未应答），以下为空白。</source>
        <translation>The camera&apos;s exposure settings could not be read (camera not connected or not answering); the fields below are blank.</translation>
    </message>
    <message>
        <source>快门</source>
        <translation>Shutter</translation>
    </message>
    <message>
        <source>增益</source>
        <translation>Gain</translation>
    </message>
    <message>
        <source>亮度</source>
        <translation>Brightness</translation>
    </message>
</context>
<context>
    <name>CDialogNetwork</name>
    <message>
        <source>获取网络参数失败</source>
        <translation>Reading the network settings failed</translation>
    </message>
    <message>
        <source>无法读取相机的网络参数（相机未连接或未应答），以下为空白。</source>
        <translation>The camera&apos;s network settings could not be read (camera not connected or not answering); the fields below are blank.</translation>
    </message>
    <message>
        <source>IP 地址</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>子网掩码</source>
        <translation>Subnet mask</translation>
    </message>
    <message>
        <source>默认网关</source>
        <translation>Default gateway</translation>
    </message>
    <message>
        <source>%1不能为空或 0.0.0.0。</source>
        <translation>%1 cannot be blank or 0.0.0.0.</translation>
    </message>
    <message>
        <source>首选DNS服务器</source>
        <translation>Preferred DNS server</translation>
    </message>
    <message>
        <source>备用DNS服务器</source>
        <translation>Alternate DNS server</translation>
    </message>
    <message>
        <source>%1: 请填写全部四段数字。</source>
        <translation>%1: fill in all four numbers.</translation>
    </message>
    <message>
        <source>相机的 IP 地址将从 %1 改为 %2。
当前连接将断开，之后需要连接新的地址。
是否继续？</source>
        <translation>The camera&apos;s IP address changes from %1 to %2.
The connection will be lost; connect to the new address afterwards.
Continue?</translation>
    </message>
</context>
<context>
    <name>CDialogTpd</name>
    <message>
        <source>异常值</source>
        <translation>Outlier threshold</translation>
    </message>
</context>
<context>
    <name>CDialogUpload</name>
    <message>
        <source>主机%1</source>
        <translation>Host %1</translation>
    </message>
    <message>
        <source>%1 端口</source>
        <translation>%1 port</translation>
    </message>
    <message>
        <source>上传间隔</source>
        <translation>Upload interval</translation>
    </message>
    <message>
        <source>获取网络参数失败</source>
        <translation>Reading the network settings failed</translation>
    </message>
    <message>
        <source>相机没有此主机</source>
        <translation>Not in camera</translation>
    </message>
    <message>
        <source>这台相机只有 %1 个上传主机，%2 不会写入相机。</source>
        <translation>This camera has only %1 upload hosts; %2 is not written to the camera.</translation>
    </message>
    <message>
        <source>%1 地址: 请填写全部四段数字。</source>
        <translation>%1 address: fill in all four numbers.</translation>
    </message>
    <message>
        <source>%1 (%2:%3) 是相机向本机发送测量记录的主机。
停用或修改后，本机将收不到测量记录，也不再记录和报警。
是否继续？</source>
        <translation>%1 (%2:%3) is the host the camera sends its measurement records to on this computer.
Disabled or changed, this computer receives no more records, and stops recording and raising alarms.
Continue?</translation>
    </message>
</context>
<context>
    <name>CameraWait</name>
    <message>
        <source>等待相机: </source>
        <translation>Waiting for the camera: </translation>
    </message>
    <message>
        <source> s 后重试</source>
        <translation> s to the next attempt</translation>
    </message>
    <message>
        <source>相机 </source>
        <translation>Camera </translation>
    </message>
    <message>
        <source>
已尝试 </source>
        <translation>
Tried </translation>
    </message>
    <message>
        <source> 次, 间隔 </source>
        <translation> times, every </translation>
    </message>
    <message>
        <source> s (最长 </source>
        <translation> s (at most </translation>
    </message>
    <message>
        <source>正在连接相机 </source>
        <translation>Connecting to camera </translation>
    </message>
    <message>
        <source> (第 </source>
        <translation> (attempt </translation>
    </message>
    <message>
        <source> 次)</source>
        <translation>)</translation>
    </message>
    <message>
        <source>无法连接相机: </source>
        <translation>cannot connect to the camera: </translation>
    </message>
    <message>
        <source>相机应答错误</source>
        <translation>the camera answered wrongly</translation>
    </message>
</context>
<context>
    <name>ChartBackdrop</name>
    <message>
        <source> 靶标[%1]</source>
        <translation> Target[%1]</translation>
    </message>
</context>
<context>
    <name>CommandBusyMark</name>
    <message>
        <source>命令执行中…</source>
        <translation>Command running…</translation>
    </message>
</context>
<context>
    <name>CommandRun</name>
    <message>
        <source>无法连接相机</source>
        <translation>Cannot connect to the camera</translation>
    </message>
    <message>
        <source>相机未完成 </source>
        <translation>The camera did not complete </translation>
    </message>
</context>
<context>
    <name>DataExchange</name>
    <message>
        <source>请输入 %1 到 %2 之间的整数。</source>
        <translation>Enter a whole number from %1 to %2.</translation>
    </message>
    <message>
        <source>请输入一个整数。</source>
        <translation>Enter a whole number.</translation>
    </message>
    <message>
        <source>请输入一个数字。</source>
        <translation>Enter a number.</translation>
    </message>
    <message>
        <source>请输入 0 到 65535 之间的整数。</source>
        <translation>Enter a whole number from 0 to 65535.</translation>
    </message>
    <message>
        <source>请输入一个正整数。</source>
        <translation>Enter a positive whole number.</translation>
    </message>
</context>
<context>
    <name>Dialog103</name>
    <message>
        <source>曝光参数</source>
        <translation>Exposure</translation>
    </message>
    <message>
        <source>红外模式</source>
        <translation>Infrared mode</translation>
    </message>
    <message>
        <source>自动曝光</source>
        <translation>Auto exposure</translation>
    </message>
    <message>
        <source>快门:</source>
        <translation>Shutter:</translation>
    </message>
    <message>
        <source>增益:</source>
        <translation>Gain:</translation>
    </message>
    <message>
        <source>亮度:</source>
        <translation>Bright.:</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>Dialog107</name>
    <message>
        <source>添加靶标</source>
        <translation>Add Target</translation>
    </message>
    <message>
        <source>靶标类型</source>
        <translation>Target type</translation>
    </message>
    <message>
        <source>圆形黑色内靶</source>
        <translation>Black dot</translation>
    </message>
    <message>
        <source>环形白色靶标</source>
        <translation>White ring</translation>
    </message>
    <message>
        <source>靶标直径(mm)：</source>
        <translation>Diameter (mm):</translation>
    </message>
    <message>
        <source>靶标直径(piexl)：</source>
        <translation>Diameter (px):</translation>
    </message>
    <message>
        <source>最大直径偏差(%)：</source>
        <translation>Tolerance (%):</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>Dialog109</name>
    <message>
        <source>网络参数</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>IP 地址:</source>
        <translation>IP address:</translation>
    </message>
    <message>
        <source>子网掩码:</source>
        <translation>Subnet mask:</translation>
    </message>
    <message>
        <source>默认网关:</source>
        <translation>Default gateway:</translation>
    </message>
    <message>
        <source>首选DNS服务器:</source>
        <translation>Preferred DNS server:</translation>
    </message>
    <message>
        <source>备用DNS服务器:</source>
        <translation>Alternate DNS server:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>Dialog111</name>
    <message>
        <source>上传参数</source>
        <translation>Upload</translation>
    </message>
    <message>
        <source>地址:</source>
        <translation>Address:</translation>
    </message>
    <message>
        <source>端口:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>上传到主机1</source>
        <translation>Host 1</translation>
    </message>
    <message>
        <source>上传到主机2</source>
        <translation>Host 2</translation>
    </message>
    <message>
        <source>上传到主机3</source>
        <translation>Host 3</translation>
    </message>
    <message>
        <source>上传到主机4</source>
        <translation>Host 4</translation>
    </message>
    <message>
        <source>服务地址:</source>
        <translation>Server:</translation>
    </message>
    <message>
        <source>用户名:</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>客户端ID:</source>
        <translation>Client ID:</translation>
    </message>
    <message>
        <source>传感器ID:</source>
        <translation>Sensor ID:</translation>
    </message>
    <message>
        <source>上传间隔:</source>
        <translation>Interval:</translation>
    </message>
    <message>
        <source>上传到平台</source>
        <translation>Platform</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>Dialog113</name>
    <message>
        <source>连接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>IP地址:</source>
        <translation>IP address:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>Dialog115</name>
    <message>
        <source> 检测参数</source>
        <translation>Detection</translation>
    </message>
    <message>
        <source>缓冲深度:</source>
        <translation>Buffer depth:</translation>
    </message>
    <message>
        <source>4</source>
        <translation>4</translation>
    </message>
    <message>
        <source>8</source>
        <translation>8</translation>
    </message>
    <message>
        <source>16</source>
        <translation>16</translation>
    </message>
    <message>
        <source>32</source>
        <translation>32</translation>
    </message>
    <message>
        <source>异常值:</source>
        <translation>Outlier:</translation>
    </message>
    <message>
        <source>帧率:</source>
        <translation>Frame rate:</translation>
    </message>
    <message>
        <source>25</source>
        <translation>25</translation>
    </message>
    <message>
        <source>12</source>
        <translation>12</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>1/2</source>
        <translation>1/2</translation>
    </message>
    <message>
        <source>1/5</source>
        <translation>1/5</translation>
    </message>
    <message>
        <source>1/10</source>
        <translation>1/10</translation>
    </message>
    <message>
        <source>1/20</source>
        <translation>1/20</translation>
    </message>
    <message>
        <source>1/30</source>
        <translation>1/30</translation>
    </message>
    <message>
        <source>1/60</source>
        <translation>1/60</translation>
    </message>
    <message>
        <source>坐标原点:</source>
        <translation>Origin:</translation>
    </message>
    <message>
        <source>左上角</source>
        <translation>Top left</translation>
    </message>
    <message>
        <source>左下角</source>
        <translation>Bottom left</translation>
    </message>
    <message>
        <source>保存异常图片</source>
        <translation>Save outlier images</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>History</name>
    <message>
        <source>历史: 无 (</source>
        <translation>History: none (</translation>
    </message>
    <message>
        <source>历史: </source>
        <translation>History: </translation>
    </message>
    <message>
        <source>重试中 (</source>
        <translation>retrying (</translation>
    </message>
    <message>
        <source> 行待写</source>
        <translation> rows to write</translation>
    </message>
    <message>
        <source>丢失 </source>
        <translation>lost </translation>
    </message>
    <message>
        <source> 行</source>
        <translation> rows</translation>
    </message>
    <message>
        <source>已保存</source>
        <translation>saved</translation>
    </message>
    <message>
        <source> · 服务器: </source>
        <translation> · server: </translation>
    </message>
    <message>
        <source>不可用, </source>
        <translation>unavailable, </translation>
    </message>
    <message>
        <source> 行待传</source>
        <translation> rows to send</translation>
    </message>
    <message>
        <source>已同步</source>
        <translation>in sync</translation>
    </message>
    <message>
        <source>, 拒收 </source>
        <translation>, refused </translation>
    </message>
</context>
<context>
    <name>HistoryChartWidget</name>
    <message>
        <source>读取中…</source>
        <translation>Reading…</translation>
    </message>
    <message>
        <source>靶标[%1]  %2</source>
        <translation>Target [%1]  %2</translation>
    </message>
    <message>
        <source> 起 %1
均值 %2 mm  最小 %3  最大 %4  (%5 次)</source>
        <translation> (%1 bucket)
Mean %2 mm  min %3  max %4  (%5 samples)</translation>
    </message>
    <message>
        <source>1 分钟</source>
        <translation>1 min</translation>
    </message>
    <message>
        <source>1 小时</source>
        <translation>1 hour</translation>
    </message>
</context>
<context>
    <name>HistoryPlot</name>
    <message>
        <source>超限</source>
        <translation>Over limit</translation>
    </message>
    <message>
        <source>丢失</source>
        <translation>Lost</translation>
    </message>
    <message>
        <source>无信号</source>
        <translation>No signal</translation>
    </message>
    <message>
        <source>无测量</source>
        <translation>No measurement</translation>
    </message>
    <message>
        <source>存储</source>
        <translation>Storage</translation>
    </message>
    <message>
        <source>原始数据</source>
        <translation>Raw data</translation>
    </message>
    <message>
        <source>分钟汇总</source>
        <translation>Per-minute rollup</translation>
    </message>
    <message>
        <source>小时汇总</source>
        <translation>Hourly rollup</translation>
    </message>
    <message>
        <source>限值 %1</source>
        <translation>Limit %1</translation>
    </message>
    <message>
        <source>靶标[%1]</source>
        <translation>Target [%1]</translation>
    </message>
    <message>
        <source> 丢失 %1</source>
        <translation> lost %1</translation>
    </message>
    <message>
        <source>X 位移 (mm)</source>
        <translation>X displacement (mm)</translation>
    </message>
    <message>
        <source>Y 位移 (mm)</source>
        <translation>Y displacement (mm)</translation>
    </message>
    <message>
        <source>总位移 (mm)</source>
        <translation>Total displacement (mm)</translation>
    </message>
    <message>
        <source>无数据</source>
        <translation>No data</translation>
    </message>
</context>
<context>
    <name>HistoryWindow</name>
    <message>
        <source>最近1小时</source>
        <translation>Last hour</translation>
    </message>
    <message>
        <source>最近24小时</source>
        <translation>Last 24 hours</translation>
    </message>
    <message>
        <source>最近7天</source>
        <translation>Last 7 days</translation>
    </message>
    <message>
        <source>最近30天</source>
        <translation>Last 30 days</translation>
    </message>
    <message>
        <source>最近1年</source>
        <translation>Last year</translation>
    </message>
    <message>
        <source>从–到</source>
        <translation>From–to</translation>
    </message>
    <message>
        <source>历史曲线</source>
        <translation>History Chart</translation>
    </message>
    <message>
        <source>X 位移</source>
        <translation>X displacement</translation>
    </message>
    <message>
        <source>Y 位移</source>
        <translation>Y displacement</translation>
    </message>
    <message>
        <source>总位移</source>
        <translation>Total displacement</translation>
    </message>
    <message>
        <source>显示</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>导出PNG…</source>
        <translation>Export PNG…</translation>
    </message>
    <message>
        <source>导出PDF…</source>
        <translation>Export PDF…</translation>
    </message>
    <message>
        <source>导出CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <source>相机</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>数据</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>到</source>
        <translation>to</translation>
    </message>
    <message>
        <source>靶标</source>
        <translation>Targets</translation>
    </message>
    <message>
        <source>读取相机列表…</source>
        <translation>Reading the camera list…</translation>
    </message>
    <message>
        <source>靶标[%1]</source>
        <translation>Target [%1]</translation>
    </message>
    <message>
        <source>历史中没有测量数据</source>
        <translation>No measurements in the history</translation>
    </message>
    <message>
        <source>读取中…</source>
        <translation>Reading…</translation>
    </message>
    <message>
        <source>读取失败: %1</source>
        <translation>Read failed: %1</translation>
    </message>
    <message>
        <source>%1 点</source>
        <translation>%1 points</translation>
    </message>
    <message>
        <source>, 丢失 %1 次</source>
        <translation>, %1 lost</translation>
    </message>
    <message>
        <source>, 报警 %1 条</source>
        <translation>, %1 alarms</translation>
    </message>
    <message>
        <source>历史曲线  相机 %1</source>
        <translation>History chart  camera %1</translation>
    </message>
    <message>
        <source>已导出 %1</source>
        <translation>Exported %1</translation>
    </message>
    <message>
        <source>导出失败: %1</source>
        <translation>Export failed: %1</translation>
    </message>
</context>
<context>
    <name>MainFrameCommands</name>
    <message>
        <source>断开</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>TORVEX 位移监测客户端</source>
        <translation>TORVEX displacement monitoring client</translation>
    </message>
    <message>
        <source>%1
版本 %2
Qt %3

日志文件夹: %4
记录文件夹: %5</source>
        <translation>%1
Version %2
Qt %3

Log folder: %4
Record folder: %5</translation>
    </message>
    <message>
        <source>关于TORVEX</source>
        <translation>About TORVEX</translation>
    </message>
    <message>
        <source>保存的靶标数量与相机当前的不同，图表的历史数据将被清除。
是否继续？</source>
        <translation>The number of targets saved differs from the camera&apos;s current one; the chart&apos;s history will be cleared.
Continue?</translation>
    </message>
    <message>
        <source>手动抓拍/清零将清除图表的历史数据。
是否继续？</source>
        <translation>Manual trigger/zero clears the chart&apos;s history.
Continue?</translation>
    </message>
    <message>
        <source>相机 %1 正在监测中。
%2后将停止监测和记录，确定要%2吗？</source>
        <translation>Camera %1 is being monitored.
%2 stops the monitoring and recording. %2 anyway?</translation>
    </message>
    <message>
        <source>确定要重启相机吗？
重启期间相机将断开连接。</source>
        <translation>Restart the camera?
The camera is disconnected while it restarts.</translation>
    </message>
</context>
<context>
    <name>MainFrameMenus</name>
    <message>
        <source>连接(&amp;C)</source>
        <translation>&amp;Connection</translation>
    </message>
    <message>
        <source>连接(&amp;O)</source>
        <translation>C&amp;onnect</translation>
    </message>
    <message>
        <source>断开(&amp;D)</source>
        <translation>&amp;Disconnect</translation>
    </message>
    <message>
        <source>退出(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>视图(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>实时视频(&amp;V)</source>
        <translation>Live &amp;Video</translation>
    </message>
    <message>
        <source>实时位移图表(&amp;C)</source>
        <translation>Live Displacement &amp;Chart</translation>
    </message>
    <message>
        <source>图表类型(&amp;C)</source>
        <translation>&amp;Chart Type</translation>
    </message>
    <message>
        <source>曲线(&amp;L)</source>
        <translation>&amp;Line</translation>
    </message>
    <message>
        <source>直方图(&amp;H)</source>
        <translation>&amp;Histogram</translation>
    </message>
    <message>
        <source>控制(&amp;T)</source>
        <translation>Con&amp;trol</translation>
    </message>
    <message>
        <source>曝光参数(&amp;E)</source>
        <translation>&amp;Exposure…</translation>
    </message>
    <message>
        <source>网络参数(&amp;N)</source>
        <translation>&amp;Network…</translation>
    </message>
    <message>
        <source>上传参数(&amp;U)</source>
        <translation>&amp;Upload…</translation>
    </message>
    <message>
        <source>检测参数(&amp;P)</source>
        <translation>Detection &amp;Parameters…</translation>
    </message>
    <message>
        <source>手动抓拍/清零(&amp;C)</source>
        <translation>Manual Trigger/&amp;Zero</translation>
    </message>
    <message>
        <source>自动抓拍(1次/30秒)(&amp;A)</source>
        <translation>&amp;Auto Trigger (every 30 s)</translation>
    </message>
    <message>
        <source>实时靶标检测(&amp;D)</source>
        <translation>Live Target &amp;Detection</translation>
    </message>
    <message>
        <source>重启相机(&amp;R)</source>
        <translation>&amp;Restart Camera</translation>
    </message>
    <message>
        <source>靶标(&amp;B)</source>
        <translation>Tar&amp;gets</translation>
    </message>
    <message>
        <source>添加(&amp;A)</source>
        <translation>&amp;Add…</translation>
    </message>
    <message>
        <source>删除(&amp;D)</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>保存(&amp;S)</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>报警限值(&amp;L)…</source>
        <translation>Alarm &amp;Limits…</translation>
    </message>
    <message>
        <source>报警列表(&amp;W)…</source>
        <translation>Alarm Li&amp;st…</translation>
    </message>
    <message>
        <source>数据(&amp;D)</source>
        <translation>&amp;Data</translation>
    </message>
    <message>
        <source>导出CSV(&amp;E)…</source>
        <translation>&amp;Export CSV…</translation>
    </message>
    <message>
        <source>关于(&amp;A)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>关于TORVEX(&amp;D)</source>
        <translation>&amp;About TORVEX</translation>
    </message>
    <message>
        <source>历史曲线(&amp;H)…</source>
        <translation>&amp;History Chart…</translation>
    </message>
    <message>
        <source>生成报告(&amp;R)…</source>
        <translation>Period &amp;Report…</translation>
    </message>
</context>
<context>
    <name>NoSignalMark</name>
    <message>
        <source>无视频信号</source>
        <translation>No video signal</translation>
    </message>
    <message>
        <source>
自 %1</source>
        <translation>
since %1</translation>
    </message>
</context>
<context>
    <name>OverlayText</name>
    <message>
        <source>黑</source>
        <translation>black</translation>
    </message>
    <message>
        <source>白</source>
        <translation>white</translation>
    </message>
    <message>
        <source>丢失</source>
        <translation>lost</translation>
    </message>
</context>
<context>
    <name>OverviewTile</name>
    <message>
        <source>离线</source>
        <translation>Offline</translation>
    </message>
</context>
<context>
    <name>RecordHandler</name>
    <message>
        <source>无法保存 </source>
        <translation>Cannot store </translation>
    </message>
    <message>
        <source>写入失败 </source>
        <translation>Write failed: </translation>
    </message>
    <message>
        <source>无法打开文件 </source>
        <translation>Cannot open the file </translation>
    </message>
</context>
<context>
    <name>ReportDialog</name>
    <message>
        <source>生成报告</source>
        <translation>Period Report</translation>
    </message>
    <message>
        <source>全部相机</source>
        <translation>All cameras</translation>
    </message>
    <message>
        <source>全部靶标</source>
        <translation>All targets</translation>
    </message>
    <message>
        <source>浏览…</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>生成</source>
        <translation>Create</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>从</source>
        <translation>From</translation>
    </message>
    <message>
        <source>到</source>
        <translation>To</translation>
    </message>
    <message>
        <source>相机</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>靶标</source>
        <translation>Targets</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>开始时间不早于结束时间。</source>
        <translation>The start must be before the end.</translation>
    </message>
    <message>
        <source>靶标请填写 0 到 47 的序号, 以逗号分隔, 例如 0,2,5。</source>
        <translation>Enter target indexes from 0 to 47, separated by commas, e.g. 0,2,5.</translation>
    </message>
    <message>
        <source>请填写文件名。</source>
        <translation>Enter a file name.</translation>
    </message>
    <message>
        <source>不能写到这里: %1</source>
        <translation>Cannot write here: %1</translation>
    </message>
    <message>
        <source>%1 已存在。要替换它吗?</source>
        <translation>%1 already exists. Replace it?</translation>
    </message>
    <message>
        <source>正在生成报告…</source>
        <translation>Creating the report…</translation>
    </message>
    <message>
        <source>报告生成失败: %1</source>
        <translation>Report failed: %1</translation>
    </message>
    <message>
        <source>报告已保存到 %1</source>
        <translation>Report saved to %1</translation>
    </message>
</context>
<context>
    <name>ReportPdf</name>
    <message>
        <source>测站</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>第 %1 页 / 共 %2 页</source>
        <translation>Page %1 of %2</translation>
    </message>
    <message>
        <source>第 %1 页</source>
        <translation>Page %1</translation>
    </message>
    <message>
        <source>位移监测报告</source>
        <translation>Displacement Monitoring Report</translation>
    </message>
    <message>
        <source>测站：%1</source>
        <translation>Station: %1</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>相机：%1</source>
        <translation>Cameras: %1</translation>
    </message>
    <message>
        <source>时段：%1 至 %2</source>
        <translation>Period: %1 to %2</translation>
    </message>
    <message>
        <source>生成时间：%1</source>
        <translation>Created: %1</translation>
    </message>
    <message>
        <source>报警：%1 条</source>
        <translation>Alarms: %1</translation>
    </message>
    <message>
        <source>相机 %1：各靶标统计 (mm)</source>
        <translation>Camera %1: statistics per target (mm)</translation>
    </message>
    <message>
        <source>本时段无测量数据</source>
        <translation>No measurements in this period</translation>
    </message>
    <message>
        <source>靶标 %1   测量 %2 次   丢失 %3 次   报警 %4 次</source>
        <translation>Target %1   %2 measurements   %3 lost   %4 alarms</translation>
    </message>
    <message>
        <source>本时段无有效测量</source>
        <translation>No valid measurements in this period</translation>
    </message>
    <message>
        <source>分量</source>
        <translation>Component</translation>
    </message>
    <message>
        <source>首值</source>
        <translation>First</translation>
    </message>
    <message>
        <source>末值</source>
        <translation>Last</translation>
    </message>
    <message>
        <source>最小</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>最大</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>平均</source>
        <translation>Mean</translation>
    </message>
    <message>
        <source>变化</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>总位移</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>相机 %1   靶标 %2   总位移</source>
        <translation>Camera %1   target %2   total displacement</translation>
    </message>
    <message>
        <source>报警列表</source>
        <translation>Alarm List</translation>
    </message>
    <message>
        <source>本时段无报警</source>
        <translation>No alarms in this period</translation>
    </message>
    <message>
        <source>发生时间</source>
        <translation>Raised</translation>
    </message>
    <message>
        <source>解除时间</source>
        <translation>Cleared</translation>
    </message>
    <message>
        <source>相机</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>靶标</source>
        <translation>Target</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>轴</source>
        <translation>Axis</translation>
    </message>
    <message>
        <source>数值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>限值</source>
        <translation>Limit</translation>
    </message>
    <message>
        <source>未解除</source>
        <translation>Not cleared</translation>
    </message>
</context>
<context>
    <name>SettingRules</name>
    <message>
        <source>子网掩码: %1 不是连续的 1 后跟连续的 0（例如 255.255.255.0）。</source>
        <translation>Subnet mask: %1 is not a run of ones followed by zeros (such as 255.255.255.0).</translation>
    </message>
    <message>
        <source>子网掩码: %1 不留可用的主机地址，最长为 255.255.255.252。</source>
        <translation>Subnet mask: %1 leaves no usable host address; the longest is 255.255.255.252.</translation>
    </message>
    <message>
        <source>IP 地址: %1 是子网的网络地址，不能用作相机的地址。</source>
        <translation>IP address: %1 is the subnet&apos;s network address and cannot be the camera&apos;s address.</translation>
    </message>
    <message>
        <source>IP 地址: %1 是子网的广播地址，不能用作相机的地址。</source>
        <translation>IP address: %1 is the subnet&apos;s broadcast address and cannot be the camera&apos;s address.</translation>
    </message>
    <message>
        <source>默认网关: %1 不在相机的子网 %2/%3 内。</source>
        <translation>Default gateway: %1 is not in the camera&apos;s subnet %2/%3.</translation>
    </message>
    <message>
        <source>默认网关: %1 是子网的网络地址或广播地址。</source>
        <translation>Default gateway: %1 is the subnet&apos;s network or broadcast address.</translation>
    </message>
    <message>
        <source>默认网关: %1 就是相机自己的地址。</source>
        <translation>Default gateway: %1 is the camera&apos;s own address.</translation>
    </message>
    <message>
        <source>%1 地址: 启用的主机需要一个 0.0.0.0 以外的地址。</source>
        <translation>%1 address: an enabled host needs an address other than 0.0.0.0.</translation>
    </message>
    <message>
        <source>%1 端口: 启用的主机需要 1 到 65535 之间的端口。</source>
        <translation>%1 port: an enabled host needs a port from 1 to 65535.</translation>
    </message>
    <message>
        <source>服务地址: 启用上传到平台时不能为空。</source>
        <translation>Server address: cannot be blank while uploading to the platform is enabled.</translation>
    </message>
    <message>
        <source>异常值: 请输入大于 0、不超过 %1 的数 (mm)。</source>
        <translation>Outlier threshold: enter a number above 0 and at most %1 (mm).</translation>
    </message>
</context>
<context>
    <name>StationClaim</name>
    <message>
        <source>进程 </source>
        <translation>process </translation>
    </message>
    <message>
        <source>未知进程</source>
        <translation>an unknown process</translation>
    </message>
    <message>
        <source>, 数据文件夹 </source>
        <translation>, data folder </translation>
    </message>
    <message>
        <source>另一个客户端正在使用这个数据文件夹 (</source>
        <translation>Another client is using this data folder (</translation>
    </message>
    <message>
        <source>)。
同一数据文件夹只能运行一个客户端, 本客户端将退出。</source>
        <translation>).
Only one client can run on a data folder; this client ends.</translation>
    </message>
    <message>
        <source>另一个程序</source>
        <translation>another program</translation>
    </message>
    <message>
        <source>记录端口 </source>
        <translation>The record port </translation>
    </message>
    <message>
        <source> 已被占用 (</source>
        <translation> is taken (</translation>
    </message>
    <message>
        <source>)。
本客户端无法接收相机的记录, 将退出。</source>
        <translation>).
This client cannot receive the camera&apos;s records and ends.</translation>
    </message>
</context>
<context>
    <name>StationStatusBar</name>
    <message>
        <source>相机 fps</source>
        <translation>Camera fps</translation>
    </message>
</context>
<context>
    <name>StationSummary</name>
    <message>
        <source>相机在线 </source>
        <translation>Cameras online </translation>
    </message>
    <message>
        <source>在线 </source>
        <translation>Online </translation>
    </message>
    <message>
        <source> 在线</source>
        <translation> online</translation>
    </message>
    <message>
        <source> 离线 自 </source>
        <translation> offline since </translation>
    </message>
    <message>
        <source>最后记录 </source>
        <translation>Last record </translation>
    </message>
    <message>
        <source> 今日 </source>
        <translation>, today </translation>
    </message>
    <message>
        <source> 条 记录连接 </source>
        <translation> records, record links </translation>
    </message>
    <message>
        <source>今日 </source>
        <translation>Today </translation>
    </message>
    <message>
        <source> 条</source>
        <translation> records</translation>
    </message>
    <message>
        <source>记录连接 </source>
        <translation>Record links </translation>
    </message>
    <message>
        <source>
未连接: </source>
        <translation>
Not connected: </translation>
    </message>
</context>
<context>
    <name>StationWindow</name>
    <message>
        <source>总览</source>
        <translation>Overview</translation>
    </message>
    <message>
        <source>TORVEX v1.02 - 站点 (%1 台相机)</source>
        <translation>TORVEX v1.02 - Station (%1 cameras)</translation>
    </message>
    <message>
        <source>相机(&amp;M)</source>
        <translation>Ca&amp;meras</translation>
    </message>
    <message>
        <source>添加相机(&amp;A)…</source>
        <translation>&amp;Add Camera…</translation>
    </message>
    <message>
        <source>移除相机(&amp;R)</source>
        <translation>&amp;Remove Camera</translation>
    </message>
    <message>
        <source>重命名(&amp;N)…</source>
        <translation>Re&amp;name…</translation>
    </message>
    <message>
        <source>相机列表无法保存</source>
        <translation>The camera list could not be saved</translation>
    </message>
    <message>
        <source>相机列表已保存，下次启动时生效（命令行给出的相机优先）。</source>
        <translation>The camera list is saved and takes effect at the next start (cameras given on the command line come first).</translation>
    </message>
    <message>
        <source>添加相机</source>
        <translation>Add Camera</translation>
    </message>
    <message>
        <source>地址，或 名称=地址:</source>
        <translation>Address, or name=address:</translation>
    </message>
    <message>
        <source>从站点移除相机 %1 (%2)?</source>
        <translation>Remove camera %1 (%2) from the station?</translation>
    </message>
    <message>
        <source>重命名</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>相机 %1 的名称:</source>
        <translation>Name of camera %1:</translation>
    </message>
    <message>
        <source>菜单中的命令作用于此相机</source>
        <translation>The menus&apos; commands act on this camera</translation>
    </message>
    <message>
        <source>当前相机: %1</source>
        <translation>Camera: %1</translation>
    </message>
</context>
<context>
    <name>StatusFields</name>
    <message>
        <source>相机 </source>
        <translation>Camera </translation>
    </message>
    <message>
        <source> 在线</source>
        <translation> online</translation>
    </message>
    <message>
        <source>相机在线</source>
        <translation>Camera online</translation>
    </message>
    <message>
        <source> 离线 自 </source>
        <translation> offline since </translation>
    </message>
    <message>
        <source>相机离线</source>
        <translation>Camera offline</translation>
    </message>
    <message>
        <source>最后通信 </source>
        <translation>Last contact </translation>
    </message>
    <message>
        <source>
最后命令 </source>
        <translation>
Last command </translation>
    </message>
    <message>
        <source> 成功</source>
        <translation> succeeded</translation>
    </message>
    <message>
        <source> 失败: </source>
        <translation> failed: </translation>
    </message>
    <message>
        <source>视频 </source>
        <translation>Video </translation>
    </message>
    <message>
        <source>无视频 自 </source>
        <translation>No video since </translation>
    </message>
    <message>
        <source>无视频</source>
        <translation>No video</translation>
    </message>
    <message>
        <source>视频连接 </source>
        <translation>Video link </translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>connected</translation>
    </message>
    <message>
        <source>未连接</source>
        <translation>not connected</translation>
    </message>
    <message>
        <source> 自 </source>
        <translation> since </translation>
    </message>
    <message>
        <source>
最后一帧 </source>
        <translation>
Last frame </translation>
    </message>
    <message>
        <source>最后记录 </source>
        <translation>Last record </translation>
    </message>
    <message>
        <source> 今日 </source>
        <translation>, today </translation>
    </message>
    <message>
        <source> 条 记录连接</source>
        <translation> records, record link </translation>
    </message>
    <message>
        <source>今日 </source>
        <translation>Today </translation>
    </message>
    <message>
        <source> 条</source>
        <translation> records</translation>
    </message>
    <message>
        <source>记录未连接</source>
        <translation>Records not connected</translation>
    </message>
    <message>
        <source>记录连接 </source>
        <translation>Record link </translation>
    </message>
    <message>
        <source>连接于 </source>
        <translation>connected at </translation>
    </message>
    <message>
        <source>断开于 </source>
        <translation>disconnected at </translation>
    </message>
    <message>
        <source>
最后心跳 </source>
        <translation>
Last heartbeat </translation>
    </message>
    <message>
        <source>
今日图像 </source>
        <translation>
Today </translation>
    </message>
    <message>
        <source> 张</source>
        <translation> images</translation>
    </message>
    <message>
        <source>存储 </source>
        <translation>Storage </translation>
    </message>
    <message>
        <source> 剩余 </source>
        <translation> free </translation>
    </message>
    <message>
        <source>剩余 </source>
        <translation>Free </translation>
    </message>
    <message>
        <source>
剩余 </source>
        <translation>
Free </translation>
    </message>
    <message>
        <source> / 共 </source>
        <translation> of </translation>
    </message>
    <message>
        <source> 保存失败</source>
        <translation> store failed</translation>
    </message>
    <message>
        <source>存储 保存失败</source>
        <translation>Storage: store failed</translation>
    </message>
    <message>
        <source>相机命令失败: </source>
        <translation>Camera command failed: </translation>
    </message>
    <message>
        <source>历史: 无</source>
        <translation>History: none</translation>
    </message>
    <message>
        <source>历史 丢失 </source>
        <translation>History lost </translation>
    </message>
    <message>
        <source> 行</source>
        <translation> rows</translation>
    </message>
    <message>
        <source>服务器不可用</source>
        <translation>Server unavailable</translation>
    </message>
    <message>
        <source>历史 待写</source>
        <translation>History pending</translation>
    </message>
    <message>
        <source>历史 已保存</source>
        <translation>History saved</translation>
    </message>
    <message>
        <source>
服务器 </source>
        <translation>
Server </translation>
    </message>
    <message>
        <source> 行待传</source>
        <translation> rows to send</translation>
    </message>
    <message>
        <source> 靶标</source>
        <translation> target </translation>
    </message>
    <message>
        <source>无报警</source>
        <translation>No alarm</translation>
    </message>
    <message>
        <source> (共</source>
        <translation> (</translation>
    </message>
    <message>
        <source>条未确认)</source>
        <translation> unacknowledged)</translation>
    </message>
    <message>
        <source>报警: </source>
        <translation>Alarm: </translation>
    </message>
    <message>
        <source>已恢复 待确认: </source>
        <translation>Cleared, to acknowledge: </translation>
    </message>
    <message>
        <source>
已恢复 </source>
        <translation>
Cleared </translation>
    </message>
    <message>
        <source>条已确认</source>
        <translation> acknowledged</translation>
    </message>
    <message>
        <source>限值未载入</source>
        <translation>Limits not loaded</translation>
    </message>
    <message>
        <source>报警限值无法从数据库读取: 沿用上次的限值, 正在重试</source>
        <translation>The alarm limits cannot be read from the database: the last ones stay in use; retrying</translation>
    </message>
    <message>
        <source>报警程序失败</source>
        <translation>Alarm program failed</translation>
    </message>
    <message>
        <source>报警程序失败: </source>
        <translation>Alarm program failed: </translation>
    </message>
    <message>
        <source>另有 </source>
        <translation>Plus </translation>
    </message>
    <message>
        <source> 条未列出的报警仍在继续</source>
        <translation> unlisted alarms still active</translation>
    </message>
    <message>
        <source>点击打开报警列表</source>
        <translation>Click to open the alarm list</translation>
    </message>
</context>
<context>
    <name>TargetCommands</name>
    <message>
        <source> (相机中的名称 &quot;%1&quot;)</source>
        <translation> (named &quot;%1&quot; in the camera)</translation>
    </message>
    <message>
        <source>删除靶标 %1%2？
靶标 %3
保存后相机中的靶标才会删除。</source>
        <translation>Delete target %1%2?
Target %3
The camera deletes it only once the targets are saved.</translation>
    </message>
</context>
<context>
    <name>TcpProbe</name>
    <message>
        <source>连接超时</source>
        <translation>connection timed out</translation>
    </message>
</context>
<context>
    <name>TileText</name>
    <message>
        <source>在线 自 </source>
        <translation>Online since </translation>
    </message>
    <message>
        <source>离线 自 </source>
        <translation>Offline since </translation>
    </message>
    <message>
        <source> · 最后记录 </source>
        <translation> · last record </translation>
    </message>
    <message>
        <source> · 命令执行中</source>
        <translation> · command running</translation>
    </message>
    <message>
        <source>报警: </source>
        <translation>Alarm: </translation>
    </message>
</context>
<context>
    <name>ozmDemo</name>
    <message>
        <source>连接相机%1失败，请确认IP地址是否正确，网线连接是否正常!</source>
        <translation>Connecting to camera %1 failed. Check the IP address and the network cable.</translation>
    </message>
</context>
</TS>
