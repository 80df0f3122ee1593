<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>CAcqRun</name>
    <message>
        <source>已切换方法，未进入：等待已取消</source>
        <translation>switched method, not entered: the wait was cancelled</translation>
    </message>
    <message>
        <source>仪器%1（%2台）：%3</source>
        <translation>Stations %1 (%2): %3</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>等待已取消</source>
        <translation>the wait was cancelled</translation>
    </message>
    <message>
        <source>任务状态未改变</source>
        <translation>its task state did not change</translation>
    </message>
    <message>
        <source>未发送：%1</source>
        <translation>not sent: %1</translation>
    </message>
    <message>
        <source>未发送：已取消</source>
        <translation>not sent: cancelled</translation>
    </message>
    <message>
        <source>被拒绝：%1</source>
        <translation>refused: %1</translation>
    </message>
    <message>
        <source>%1未成功：</source>
        <translation>%1 did not succeed:</translation>
    </message>
    <message>
        <source>仪器%1：%2</source>
        <translation>Station %1: %2</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>%1失败：%2</source>
        <translation>%1 failed: %2</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
</context>
<context>
    <name>CCustomPlot</name>
    <message>
        <source>y轴</source>
        <translation>y axis</translation>
    </message>
    <message>
        <source>范围设置</source>
        <translation>Range settings</translation>
    </message>
    <message>
        <source>X轴对数</source>
        <translation>Log X axis</translation>
    </message>
    <message>
        <source>Y轴对数</source>
        <translation>Log Y axis</translation>
    </message>
</context>
<context>
    <name>CDlgDataLimit</name>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>合格数据统计标准</source>
        <translation>Criteria for qualified data</translation>
    </message>
    <message>
        <source>视电阻率误差(%)</source>
        <translation>Apparent resistivity error (%)</translation>
    </message>
    <message>
        <source>相对相位误差(mrad)</source>
        <translation>Relative phase error (mrad)</translation>
    </message>
    <message>
        <source>频散率误差(%)</source>
        <translation>Frequency dispersion error (%)</translation>
    </message>
    <message>
        <source>说明：误差小于设置值的通道为合格数据，否则为不合格。</source>
        <translation>Note: channels whose errors are below the settings are qualified; all others are not.</translation>
    </message>
    <message>
        <source>恢复默认</source>
        <translation>Restore defaults</translation>
    </message>
    <message>
        <source>确  定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取  消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CDlgOkCancel</name>
    <message>
        <source>确  认</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取  消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CDlgPlotRange</name>
    <message>
        <source>显示范围设置</source>
        <translation>Display range settings</translation>
    </message>
    <message>
        <source>默认范围</source>
        <translation>Default range</translation>
    </message>
    <message>
        <source>当前范围</source>
        <translation>Current range</translation>
    </message>
    <message>
        <source>X轴:</source>
        <translation>X axis:</translation>
    </message>
    <message>
        <source>Y轴:</source>
        <translation>Y axis:</translation>
    </message>
    <message>
        <source>自适应</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>Custom</translation>
    </message>
</context>
<context>
    <name>CGeoMeasSip</name>
    <message>
        <source>已计算%1次</source>
        <translation>Computed %1 times</translation>
    </message>
    <message>
        <source>文件中没有本测量的采集站名：各采集站按顺序取用了文件中的记录。</source>
        <translation>The file names none of this survey's stations: each station took the file's record in its own position.</translation>
    </message>
    <message>
        <source>文件中没有采集站%1的记录！</source>
        <translation>The file holds no record for station %1!</translation>
    </message>
    <message>
        <source>文件中采集站%1的记录不止一条！</source>
        <translation>The file holds more than one record for station %1!</translation>
    </message>
</context>
<context>
    <name>CItemFileClx</name>
    <message>
        <source>CLB</source>
        <translation>CLB</translation>
    </message>
    <message>
        <source>CLC</source>
        <translation>CLC</translation>
    </message>
    <message>
        <source>文件无法读取，或超过标定文件的最大长度！</source>
        <translation>The file cannot be read, or is longer than any calibration file!</translation>
    </message>
    <message>
        <source>文件只有%1字节，短于%2字节的文件头！</source>
        <translation>The file holds %1 bytes, fewer than its %2-byte header!</translation>
    </message>
    <message>
        <source>通道数NCHN为%1，不在0到%2之间！</source>
        <translation>The channel count NCHN is %1, outside 0 to %2!</translation>
    </message>
    <message>
        <source>文件在第%1个记录中结束：该记录只有%2字节，应为%3字节（NCHN为%4）！</source>
        <translation>The file ends inside record %1: it holds %2 of the record's %3 bytes (NCHN %4)!</translation>
    </message>
    <message>
        <source>文件有%1个记录，多于%2个！</source>
        <translation>The file holds %1 records, more than %2!</translation>
    </message>
</context>
<context>
    <name>CItemFile</name>
    <message>
        <source>文件不存在或为空！</source>
        <translation>The file is missing or empty!</translation>
    </message>
    <message>
        <source>文件无法读取！</source>
        <translation>The file cannot be read!</translation>
    </message>
</context>
<context>
    <name>CMgrItem</name>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
</context>
<context>
    <name>CMgrItemFile</name>
    <message>
        <source>*.%1</source>
        <translation>*.%1</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>CMgrItemFileClx</name>
    <message>
        <source>标定文件</source>
        <translation>Calibration files</translation>
    </message>
</context>
<context>
    <name>CModelChParam</name>
    <message>
        <source>外部输入</source>
        <translation>External input</translation>
    </message>
    <message>
        <source>内部标定</source>
        <translation>Calibration signal</translation>
    </message>
    <message>
        <source>通道%1</source>
        <translation>Channel %1</translation>
    </message>
    <message>
        <source>输入</source>
        <translation>Input</translation>
    </message>
    <message>
        <source>衰减</source>
        <translation>Attenuation</translation>
    </message>
    <message>
        <source>增益%1</source>
        <translation>Gain %1</translation>
    </message>
</context>
<context>
    <name>CModelCommRes</name>
    <message>
        <source>站点_通道</source>
        <translation>Station_channel</translation>
    </message>
    <message>
        <source>排列编号</source>
        <translation>Array no.</translation>
    </message>
    <message>
        <source>M位置(m)</source>
        <translation>M position (m)</translation>
    </message>
    <message>
        <source>直流信号(mV)</source>
        <translation>DC signal (mV)</translation>
    </message>
    <message>
        <source>交流信号(mV)</source>
        <translation>AC signal (mV)</translation>
    </message>
    <message>
        <source>接地电阻(KΩ)</source>
        <translation>Ground resistance (kΩ)</translation>
    </message>
    <message>
        <source>%1_CH%2</source>
        <translation>%1_CH%2</translation>
    </message>
    <message>
        <source>ex%1</source>
        <translation>ex%1</translation>
    </message>
    <message>
        <source>Hy</source>
        <translation>Hy</translation>
    </message>
    <message>
        <source>I</source>
        <translation>I</translation>
    </message>
    <message>
        <source>invalid</source>
        <translation>invalid</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
</context>
<context>
    <name>CModelDevConfig</name>
    <message>
        <source>选择</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>GPS天线</source>
        <translation>GPS antenna</translation>
    </message>
    <message>
        <source>开机默认方法</source>
        <translation>Method at power-on</translation>
    </message>
    <message>
        <source>开机是否采集</source>
        <translation>Acquire at power-on</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
</context>
<context>
    <name>CModelStationInCloud</name>
    <message>
        <source>已开机</source>
        <translation>Powered on</translation>
    </message>
    <message>
        <source>已关机</source>
        <translation>Powered off</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>未连接</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>开/关机状态</source>
        <translation>Power state</translation>
    </message>
    <message>
        <source>上线时间</source>
        <translation>Online since</translation>
    </message>
    <message>
        <source>云连接状态</source>
        <translation>Cloud connection</translation>
    </message>
</context>
<context>
    <name>CModelStPos</name>
    <message>
        <source>X坐标</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Y坐标</source>
        <translation>Y</translation>
    </message>
    <message>
        <source>经度°</source>
        <translation>Longitude °</translation>
    </message>
    <message>
        <source>纬度°</source>
        <translation>Latitude °</translation>
    </message>
    <message>
        <source>高程m</source>
        <translation>Height m</translation>
    </message>
</context>
<context>
    <name>CStatusBarDev</name>
    <message>
        <source>网络类型</source>
        <translation>Network type</translation>
    </message>
    <message>
        <source>测量模式</source>
        <translation>Method</translation>
    </message>
    <message>
        <source>任务状态</source>
        <translation>Task state</translation>
    </message>
    <message>
        <source>错误码</source>
        <translation>Error code</translation>
    </message>
    <message>
        <source>GPS信息</source>
        <translation>GPS info</translation>
    </message>
    <message>
        <source>仪器饱和</source>
        <translation>Instrument saturated</translation>
    </message>
    <message>
        <source>50Hz干扰过强</source>
        <translation>Strong 50 Hz interference</translation>
    </message>
    <message>
        <source>GPS:</source>
        <translation>GPS:</translation>
    </message>
    <message>
        <source> </source>
        <translation> </translation>
    </message>
</context>
<context>
    <name>CUiWaitWindow</name>
    <message>
        <source>请稍候</source>
        <translation>Please wait</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>无</source>
        <translation>none</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>等待仪器应答</source>
        <translation>Waiting for the station's answer</translation>
    </message>
    <message>
        <source>仪器：%1</source>
        <translation>Station: %1</translation>
    </message>
    <message>
        <source>步骤：%1</source>
        <translation>Step: %1</translation>
    </message>
    <message>
        <source>已等待%1秒</source>
        <translation>Waited %1 s</translation>
    </message>
</context>
<context>
    <name>CWdtCalBox</name>
    <message>
        <source>仪器标定状态:</source>
        <translation>Instrument calibration:</translation>
    </message>
    <message>
        <source>仪器未标定</source>
        <translation>Not calibrated</translation>
    </message>
    <message>
        <source>标定周期数：</source>
        <translation>Calibration cycles:</translation>
    </message>
    <message>
        <source>预计标定时间：</source>
        <translation>Estimated duration:</translation>
    </message>
    <message>
        <source>1小时1分20秒</source>
        <translation>1 h 1 min 20 s</translation>
    </message>
    <message>
        <source>注意：标定仪器前,请先断开电场和磁场的连接!</source>
        <translation>Note: disconnect the electric and magnetic sensors before calibrating the instrument!</translation>
    </message>
</context>
<context>
    <name>CWdtCalCoil</name>
    <message>
        <source>仪器标定状态:</source>
        <translation>Instrument calibration:</translation>
    </message>
    <message>
        <source>仪器未标定</source>
        <translation>Not calibrated</translation>
    </message>
    <message>
        <source>磁探头标定参数</source>
        <translation>Coil calibration</translation>
    </message>
    <message>
        <source>探头类型:</source>
        <translation>Coil type:</translation>
    </message>
    <message>
        <source>Hx探头号:</source>
        <translation>Hx probe:</translation>
    </message>
    <message>
        <source>Hy探头号:</source>
        <translation>Hy probe:</translation>
    </message>
    <message>
        <source>Hz探头号:</source>
        <translation>Hz probe:</translation>
    </message>
    <message>
        <source>标定周期数：</source>
        <translation>Calibration cycles:</translation>
    </message>
    <message>
        <source>预计标定时间：</source>
        <translation>Estimated duration:</translation>
    </message>
    <message>
        <source>1小时1分20秒</source>
        <translation>1 h 1 min 20 s</translation>
    </message>
    <message>
        <source>注意：标定磁棒前，请将磁棒置于无干扰的位置，并且确保已完成仪器标定!</source>
        <translation>Note: before calibrating the coils, place them away from any interference and make sure the instrument has been calibrated!</translation>
    </message>
    <message>
        <source>设置错误提示</source>
        <translation>Setting error</translation>
    </message>
    <message>
        <source>探头名不能超过%1个字符！</source>
        <translation>A probe name cannot be longer than %1 characters!</translation>
    </message>
</context>
<context>
    <name>CWdtCalPage</name>
    <message>
        <source>仪器已标定</source>
        <translation>Calibrated</translation>
    </message>
    <message>
        <source>仪器未标定</source>
        <translation>Not calibrated</translation>
    </message>
</context>
<context>
    <name>CWdtCommRes</name>
    <message>
        <source>校准通道</source>
        <translation>Calibrate channels</translation>
    </message>
    <message>
        <source>保存到文件</source>
        <translation>Save to file</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>本次测量会覆盖仪器中的校准文件！是否需要继续校准？</source>
        <translation>This measurement overwrites the calibration file in the instrument! Continue the calibration?</translation>
    </message>
    <message>
        <source>文件%1写入失败！</source>
        <translation>File %1 could not be written!</translation>
    </message>
    <message>
        <source>文件保存成功！</source>
        <translation>File saved!</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>%1.txt</source>
        <translation>%1.txt</translation>
    </message>
    <message>
        <source>保存自电数据</source>
        <translation>Save SP data</translation>
    </message>
    <message>
        <source>自电文件 (*.txt)</source>
        <translation>SP Files (*.txt)</translation>
    </message>
    <message>
        <source>启动通道校准</source>
        <translation>Starting the channel calibration</translation>
    </message>
</context>
<context>
    <name>CWdtCsamtShow</name>
    <message>
        <source>视电阻率</source>
        <translation>App. resistivity</translation>
    </message>
    <message>
        <source>电场信号</source>
        <translation>E field</translation>
    </message>
    <message>
        <source>磁场信号</source>
        <translation>H field</translation>
    </message>
</context>
<context>
    <name>CWdtCsamtShowFreq</name>
    <message>
        <source>频率(Hz)</source>
        <translation>Frequency (Hz)</translation>
    </message>
</context>
<context>
    <name>CWdtCsamtShowSpace</name>
    <message>
        <source>M位置(m)</source>
        <translation>M position (m)</translation>
    </message>
</context>
<context>
    <name>CWdtDevSelfCheck</name>
    <message>
        <source>输入短路   </source>
        <translation>Input shorted   </translation>
    </message>
    <message>
        <source>噪音检测</source>
        <translation>Noise</translation>
    </message>
    <message>
        <source>  结果:</source>
        <translation>  Result:</translation>
    </message>
    <message>
        <source>待检测</source>
        <translation>Not checked</translation>
    </message>
    <message>
        <source>输入开路   </source>
        <translation>Input open   </translation>
    </message>
    <message>
        <source>标定信号检测</source>
        <translation>Calibration signal</translation>
    </message>
    <message>
        <source>放大倍数检测</source>
        <translation>Gain</translation>
    </message>
    <message>
        <source>外接信号源    </source>
        <translation>External signal    </translation>
    </message>
    <message>
        <source>频率(Hz)</source>
        <translation>Frequency (Hz)</translation>
    </message>
    <message>
        <source>振幅(mV)</source>
        <translation>Amplitude (mV)</translation>
    </message>
    <message>
        <source>衰减倍数检测</source>
        <translation>Attenuation</translation>
    </message>
    <message>
        <source>THD检测</source>
        <translation>THD</translation>
    </message>
    <message>
        <source>串音检测</source>
        <translation>Cross-talk</translation>
    </message>
    <message>
        <source>   信号通道:</source>
        <translation>   Signal channel:</translation>
    </message>
    <message>
        <source>   测量通道:</source>
        <translation>   Measured channels:</translation>
    </message>
    <message>
        <source>   外接电阻(Ω):</source>
        <translation>   External resistor (Ω):</translation>
    </message>
    <message>
        <source>检测已终止</source>
        <translation>Check stopped</translation>
    </message>
    <message>
        <source>检测中</source>
        <translation>Checking</translation>
    </message>
</context>
<context>
    <name>CWdtDevSetParam</name>
    <message>
        <source>采集参数</source>
        <translation>Acquisition</translation>
    </message>
    <message>
        <source> DSP陷波:</source>
        <translation> DSP notch:</translation>
    </message>
    <message>
        <source>同步</source>
        <translation>Sync</translation>
    </message>
    <message>
        <source>  采样率:</source>
        <translation>  Sample rate:</translation>
    </message>
    <message>
        <source> 每小时数据量:</source>
        <translation> Data per hour:</translation>
    </message>
    <message>
        <source>开始时间:</source>
        <translation>Start time:</translation>
    </message>
    <message>
        <source>数据存储</source>
        <translation>Data storage</translation>
    </message>
    <message>
        <source>文件名:</source>
        <translation>File name:</translation>
    </message>
    <message>
        <source>保存通道:</source>
        <translation>Saved channels:</translation>
    </message>
    <message>
        <source>通道1-Hx</source>
        <translation>Channel 1-Hx</translation>
    </message>
    <message>
        <source>通道2-Hy</source>
        <translation>Channel 2-Hy</translation>
    </message>
    <message>
        <source>通道3-Hz</source>
        <translation>Channel 3-Hz</translation>
    </message>
    <message>
        <source>通道4-Ex</source>
        <translation>Channel 4-Ex</translation>
    </message>
    <message>
        <source>通道5-Ey</source>
        <translation>Channel 5-Ey</translation>
    </message>
    <message>
        <source>通道6</source>
        <translation>Channel 6</translation>
    </message>
    <message>
        <source>通道参数</source>
        <translation>Channels</translation>
    </message>
    <message>
        <source>标定信号频率(Hz):</source>
        <translation>Calibration signal (Hz):</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
</context>
<context>
    <name>CWdtDevTest</name>
    <message>
        <source>%1必须比%2晚%3秒以上！</source>
        <translation>%1 must be more than %3 s after %2!</translation>
    </message>
    <message>
        <source>采集参数</source>
        <translation>Acquisition</translation>
    </message>
    <message>
        <source>  采样率:</source>
        <translation>  Sample rate:</translation>
    </message>
    <message>
        <source> 每小时数据量:</source>
        <translation> Data per hour:</translation>
    </message>
    <message>
        <source> DSP陷波:</source>
        <translation> DSP notch:</translation>
    </message>
    <message>
        <source>采集方式:</source>
        <translation>Acquisition mode:</translation>
    </message>
    <message>
        <source>  开始时间(Local):</source>
        <translation>  Start time (local):</translation>
    </message>
    <message>
        <source>同步</source>
        <translation>Sync</translation>
    </message>
    <message>
        <source>  停止时间(Local):</source>
        <translation>  Stop time (local):</translation>
    </message>
    <message>
        <source>测试数据:</source>
        <translation>Test data:</translation>
    </message>
    <message>
        <source>         文件名:</source>
        <translation>         File name:</translation>
    </message>
    <message>
        <source>通道参数</source>
        <translation>Channels</translation>
    </message>
    <message>
        <source>标定信号频率(Hz):</source>
        <translation>Calibration signal (Hz):</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>非同步采集</source>
        <translation>Free running</translation>
    </message>
    <message>
        <source>GPS同步采集</source>
        <translation>GPS synchronised</translation>
    </message>
    <message>
        <source>不保存</source>
        <translation>Not saved</translation>
    </message>
    <message>
        <source>保存测试数据</source>
        <translation>Save test data</translation>
    </message>
</context>
<context>
    <name>CWdtGpsPos</name>
    <message>
        <source>位置信息</source>
        <translation>Positions</translation>
    </message>
    <message>
        <source>分布图</source>
        <translation>Maps</translation>
    </message>
    <message>
        <source>隐藏点号</source>
        <translation>Hide names</translation>
    </message>
    <message>
        <source>旋转点号</source>
        <translation>Rotate names</translation>
    </message>
    <message>
        <source>----%1通道 </source>
        <translation>----Channel %1 </translation>
    </message>
    <message>
        <source>关 闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>GPS位置分布图</source>
        <translation>GPS positions</translation>
    </message>
    <message>
        <source>东相对坐标(m)</source>
        <translation>East (m)</translation>
    </message>
    <message>
        <source>北相对坐标(m)</source>
        <translation>North (m)</translation>
    </message>
    <message>
        <source>设计点位分布图</source>
        <translation>Design positions</translation>
    </message>
    <message>
        <source>X坐标(m)</source>
        <translation>X (m)</translation>
    </message>
    <message>
        <source>Y坐标(m)</source>
        <translation>Y (m)</translation>
    </message>
</context>
<context>
    <name>CWdtMain</name>
    <message>
        <source>KEL-10控制中心</source>
        <translation>KEL-10 Control Centre</translation>
    </message>
    <message>
        <source>采集站-共0台</source>
        <translation>Stations - 0 in total</translation>
    </message>
    <message>
        <source>可用网络:</source>
        <translation>Networks:</translation>
    </message>
    <message>
        <source>管理采集站</source>
        <translation>Manage stations</translation>
    </message>
    <message>
        <source>设置显示列</source>
        <translation>Columns</translation>
    </message>
    <message>
        <source>阵列SIP测量</source>
        <translation>Array SIP</translation>
    </message>
    <message>
        <source>单站SIP测量</source>
        <translation>Single-station SIP</translation>
    </message>
    <message>
        <source>MT测量</source>
        <translation>MT</translation>
    </message>
    <message>
        <source>AMT测量</source>
        <translation>AMT</translation>
    </message>
    <message>
        <source>CSAMT测量</source>
        <translation>CSAMT</translation>
    </message>
    <message>
        <source>TEM测量</source>
        <translation>TEM</translation>
    </message>
    <message>
        <source>航空电磁测量</source>
        <translation>Airborne EM</translation>
    </message>
    <message>
        <source>停止任务</source>
        <translation>Stop task</translation>
    </message>
    <message>
        <source>仪器自检</source>
        <translation>Self-check</translation>
    </message>
    <message>
        <source>下载数据</source>
        <translation>Download data</translation>
    </message>
    <message>
        <source>仪器升级</source>
        <translation>Upgrade instrument</translation>
    </message>
    <message>
        <source>更新信息</source>
        <translation>Update info</translation>
    </message>
    <message>
        <source>仪器信息</source>
        <translation>Instrument info</translation>
    </message>
    <message>
        <source>配置仪器</source>
        <translation>Configure instrument</translation>
    </message>
    <message>
        <source>调  试</source>
        <translation>Debug</translation>
    </message>
    <message>
        <source>文件转换</source>
        <translation>Convert files</translation>
    </message>
    <message>
        <source>VEXACenter-V%1.%2.%3</source>
        <translation>VEXACenter-V%1.%2.%3</translation>
    </message>
    <message>
        <source>采集站，共%1台</source>
        <translation>Stations, %1 in total</translation>
    </message>
    <message>
        <source>以太网</source>
        <translation>Ethernet</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>ZigBee</source>
        <translation>ZigBee</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>无选中的设备！</source>
        <translation>No station is selected!</translation>
    </message>
    <message>
        <source>更新提示</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>仪器自检提示</source>
        <translation>Self-check</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>无法切换仪器%1，请先停止任务！</source>
        <translation>Cannot switch instrument %1: stop its task first!</translation>
    </message>
    <message>
        <source>,</source>
        <translation>,</translation>
    </message>
    <message>
        <source>模式切换提示</source>
        <translation>Mode switch</translation>
    </message>
    <message>
        <source>请选择一台设备！</source>
        <translation>Please select exactly one station!</translation>
    </message>
    <message>
        <source>模式进入提示</source>
        <translation>Entering the method</translation>
    </message>
    <message>
        <source>有%1台仪器无法进入测量模式，是否继续进入？</source>
        <translation>%1 instrument(s) cannot enter the measurement mode. Go on without them?</translation>
    </message>
    <message>
        <source>停止任务提示</source>
        <translation>Stop task</translation>
    </message>
    <message>
        <source>选中%1台仪器，确认停止所选仪器的任务？</source>
        <translation>%1 instrument(s) selected. Stop their tasks?</translation>
    </message>
    <message>
        <source>进入测量模式</source>
        <translation>Entering the measuring mode</translation>
    </message>
    <message>
        <source>离线</source>
        <translation>offline</translation>
    </message>
    <message>
        <source>尚未收到配置</source>
        <translation>its configuration has not been received yet</translation>
    </message>
    <message>
        <source>不支持该测量方法</source>
        <translation>it does not offer this method</translation>
    </message>
    <message>
        <source>任务未结束</source>
        <translation>its task did not end</translation>
    </message>
    <message>
        <source>仪器%1：%2</source>
        <translation>Station %1: %2</translation>
    </message>
    <message>
        <source>没有仪器能进入测量模式：</source>
        <translation>No station could enter the measuring mode:</translation>
    </message>
</context>
<context>
    <name>CWdtResPlot</name>
    <message>
        <source>数据类型</source>
        <translation>Data type</translation>
    </message>
    <message>
        <source>误差棒</source>
        <translation>Error bars</translation>
    </message>
    <message>
        <source>连线</source>
        <translation>Lines</translation>
    </message>
    <message>
        <source>电场幅值(mV)</source>
        <translation>E amplitude (mV)</translation>
    </message>
    <message>
        <source>电场相位(°)</source>
        <translation>E phase (°)</translation>
    </message>
    <message>
        <source>视电阻率(Ω·m)</source>
        <translation>App. resistivity (Ω·m)</translation>
    </message>
    <message>
        <source>阻抗相位(°)</source>
        <translation>Impedance phase (°)</translation>
    </message>
    <message>
        <source>磁场幅值(mV)</source>
        <translation>H amplitude (mV)</translation>
    </message>
    <message>
        <source>磁场相位(°)</source>
        <translation>H phase (°)</translation>
    </message>
    <message>
        <source>电流振幅(A)</source>
        <translation>Current amplitude (A)</translation>
    </message>
    <message>
        <source>电流相位(°)</source>
        <translation>Current phase (°)</translation>
    </message>
    <message>
        <source>相对相位(mrad)</source>
        <translation>Relative phase (mrad)</translation>
    </message>
    <message>
        <source>频散率(%)</source>
        <translation>Frequency effect (%)</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>CWdtResPlotFreqSip</name>
    <message>
        <source>频率(Hz)</source>
        <translation>Frequency (Hz)</translation>
    </message>
    <message>
        <source>视电阻率+相对相位</source>
        <translation>Apparent resistivity + relative phase</translation>
    </message>
    <message>
        <source>视电阻率+频散率</source>
        <translation>Apparent resistivity + frequency effect</translation>
    </message>
    <message>
        <source>电场振幅+电场相位</source>
        <translation>E-field amplitude + E-field phase</translation>
    </message>
</context>
<context>
    <name>CWdtResPlotSpaceSip</name>
    <message>
        <source>M位置(m)</source>
        <translation>M position (m)</translation>
    </message>
    <message>
        <source>视电阻率+相对相位</source>
        <translation>Apparent resistivity + relative phase</translation>
    </message>
    <message>
        <source>视电阻率+频散率</source>
        <translation>Apparent resistivity + frequency effect</translation>
    </message>
    <message>
        <source>电场振幅+电场相位</source>
        <translation>E-field amplitude + E-field phase</translation>
    </message>
</context>
<context>
    <name>CWdtSipResTable</name>
    <message>
        <source>频率:</source>
        <translation>Frequency:</translation>
    </message>
    <message>
        <source>电流站振幅(mV):</source>
        <translation>Curr. station amp. (mV):</translation>
    </message>
    <message>
        <source>电流站均方差(mV):</source>
        <translation>Curr. station std (mV):</translation>
    </message>
    <message>
        <source>电流(A):</source>
        <translation>Current (A):</translation>
    </message>
</context>
<context>
    <name>DlgCalibrateCoil</name>
    <message>
        <source>标定磁棒</source>
        <translation>Coil calibration</translation>
    </message>
    <message>
        <source>磁棒名设置</source>
        <translation>Coil names</translation>
    </message>
    <message>
        <source>确  认</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取  消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>DlgCalibrateDev</name>
    <message>
        <source>标定仪器</source>
        <translation>Instrument calibration</translation>
    </message>
    <message>
        <source>标定对象</source>
        <translation>Boards to calibrate</translation>
    </message>
    <message>
        <source>板卡1(MT/SIP)</source>
        <translation>Board 1 (MT/SIP)</translation>
    </message>
    <message>
        <source>板卡2(MT/CSAMT)</source>
        <translation>Board 2 (MT/CSAMT)</translation>
    </message>
    <message>
        <source>板卡3(TEM)</source>
        <translation>Board 3 (TEM)</translation>
    </message>
    <message>
        <source>板卡4(HAMT)</source>
        <translation>Board 4 (HAMT)</translation>
    </message>
    <message>
        <source>生成文件</source>
        <translation>Files to make</translation>
    </message>
    <message>
        <source>标定文件</source>
        <translation>Calibration file</translation>
    </message>
    <message>
        <source>自检报告</source>
        <translation>Self-check report</translation>
    </message>
    <message>
        <source>确  定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取  消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>DlgChooseDevInfoUpdated</name>
    <message>
        <source>更新内容</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>基本信息</source>
        <translation>Basic info</translation>
    </message>
    <message>
        <source>系统信息</source>
        <translation>System info</translation>
    </message>
    <message>
        <source>GPS信息</source>
        <translation>GPS info</translation>
    </message>
    <message>
        <source>版本信息</source>
        <translation>Version info</translation>
    </message>
    <message>
        <source>取  消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确  认</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>更新设备信息</source>
        <translation>Update station info</translation>
    </message>
</context>
<context>
    <name>DlgAviationSurvey</name>
    <message>
        <source>航空电磁测量</source>
        <translation>Airborne EM</translation>
    </message>
    <message>
        <source>采集参数</source>
        <translation>Acquisition parameters</translation>
    </message>
    <message>
        <source>时序监控</source>
        <translation>Time-series monitor</translation>
    </message>
    <message>
        <source>数据下载</source>
        <translation>Data download</translation>
    </message>
    <message>
        <source>启动采集</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止采集</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>模式切换提示</source>
        <translation>Mode switched</translation>
    </message>
    <message>
        <source>%1测量模式已切换，请关闭页面后重新进入！</source>
        <translation>The measuring mode of %1 has been switched; close this window and enter again.</translation>
    </message>
    <message>
        <source>读取参数</source>
        <translation>Reading the parameters</translation>
    </message>
    <message>
        <source>停止任务</source>
        <translation>Stopping the task</translation>
    </message>
    <message>
        <source>启动采集测试</source>
        <translation>Starting the test acquisition</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
</context>
<context>
    <name>DlgCliCmd</name>
    <message>
        <source>CLI调试</source>
        <translation>CLI debug</translation>
    </message>
    <message>
        <source>发送命令</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>打开脚本</source>
        <translation>Open script</translation>
    </message>
    <message>
        <source>执行脚本</source>
        <translation>Run script</translation>
    </message>
    <message>
        <source>中  止</source>
        <translation>Abort</translation>
    </message>
    <message>
        <source>Open batch file</source>
        <translation>Open batch file</translation>
    </message>
    <message>
        <source>txt Files (*.bat)</source>
        <translation>txt Files (*.bat)</translation>
    </message>
</context>
<context>
    <name>DlgCloudShow</name>
    <message>
        <source>云平台</source>
        <translation>Cloud</translation>
    </message>
    <message>
        <source>采集站列表</source>
        <translation>Stations</translation>
    </message>
    <message>
        <source>连接设备</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>退 出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>云平台%1</source>
        <translation>Cloud %1</translation>
    </message>
    <message>
        <source>部分设备连接失败！</source>
        <translation>Some stations failed to connect!</translation>
    </message>
</context>
<context>
    <name>DlgConfigDev</name>
    <message>
        <source>配置仪器</source>
        <translation>Configure instrument</translation>
    </message>
    <message>
        <source>基本配置</source>
        <translation>Basic configuration</translation>
    </message>
    <message>
        <source>配置</source>
        <translation>Configure</translation>
    </message>
    <message>
        <source>退   出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>配置前请先选中设备！</source>
        <translation>Select the stations to configure first!</translation>
    </message>
    <message>
        <source>配置提示</source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source>仪器%1配置失败！</source>
        <translation>Configuring instrument %1 failed! </translation>
    </message>
    <message>
        <source>无法配置仪器%1，请先停止任务！</source>
        <translation>Cannot configure instrument %1: stop its task first!</translation>
    </message>
    <message>
        <source>仪器%1：%2</source>
        <translation>Station %1: %2</translation>
    </message>
    <message>
        <source>尚未收到配置</source>
        <translation>its configuration has not been received yet</translation>
    </message>
    <message>
        <source>尚未收到状态</source>
        <translation>its status has not been received yet</translation>
    </message>
</context>
<context>
    <name>DlgConvertFiles</name>
    <message>
        <source>文件转换</source>
        <translation>Convert files</translation>
    </message>
    <message>
        <source>CRS文件转换为TXT文件</source>
        <translation>Convert CRS files to TXT files</translation>
    </message>
    <message>
        <source>CMT文件转换为TXT文件</source>
        <translation>Convert CMT files to TXT files</translation>
    </message>
    <message>
        <source>SRS文件转换为TXT文件</source>
        <translation>Convert SRS files to TXT files</translation>
    </message>
    <message>
        <source>SMT文件转换为TXT文件</source>
        <translation>Convert SMT files to TXT files</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>Open %1</translation>
    </message>
    <message>
        <source>%1 Files (*.%1)</source>
        <translation>%1 Files (*.%1)</translation>
    </message>
    <message>
        <source>文件%1读取失败！</source>
        <translation>Reading file %1 failed!</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>文件%1写入失败！</source>
        <translation>Writing file %1 failed!</translation>
    </message>
    <message>
        <source>文件转换完成：%1个已转换，%2个失败。</source>
        <translation>File conversion finished: %1 converted, %2 failed.</translation>
    </message>
    <message>
        <source>文件转换已取消：%1个已转换，%2个失败，%3个未转换。</source>
        <translation>File conversion cancelled: %1 converted, %2 failed, %3 not converted.</translation>
    </message>
    <message>
        <source>文件%1不是普通文件，已拒绝！</source>
        <translation>File %1 is not a regular file: refused!</translation>
    </message>
    <message>
        <source>文件转换：%1</source>
        <translation>Converting file %1</translation>
    </message>
</context>
<context>
    <name>DlgCsamtMain</name>
    <message>
        <source>采集站共0台，选中0台</source>
        <translation>Stations: 0, selected: 0</translation>
    </message>
    <message>
        <source>启动采集</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止采集</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>CSAMT测量</source>
        <translation>CSAMT</translation>
    </message>
    <message>
        <source>参数设置</source>
        <translation>Parameters</translation>
    </message>
    <message>
        <source>采集结果</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>时序监控</source>
        <translation>Time-series monitor</translation>
    </message>
    <message>
        <source>采集站，共%1台</source>
        <translation>Stations: %1</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>启动时间%1已过（GPS时间%2），是否立即启动？</source>
        <translation>The start time %1 has already passed (GPS time %2). Start now?</translation>
    </message>
</context>
<context>
    <name>DlgDaxMain</name>
    <message>
        <source>单站SIP测量</source>
        <translation>Single-station SIP</translation>
    </message>
    <message>
        <source>参数设置</source>
        <translation>Parameters</translation>
    </message>
    <message>
        <source>采集结果</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>时序监控</source>
        <translation>Time series</translation>
    </message>
    <message>
        <source>通道信息</source>
        <translation>Channels</translation>
    </message>
    <message>
        <source>激电采集</source>
        <translation>IP acquisition</translation>
    </message>
    <message>
        <source>接地电阻</source>
        <translation>Ground resistance</translation>
    </message>
    <message>
        <source>电位采集</source>
        <translation>Self potential</translation>
    </message>
    <message>
        <source>获取结果</source>
        <translation>Get results</translation>
    </message>
    <message>
        <source>停止采集</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>仪器中已存在文件名“%1”, 是否继续执行并覆盖原有数据？</source>
        <translation>The instrument already holds the file name &quot;%1&quot;. Continue and overwrite the data?</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
</context>
<context>
    <name>DlgDevInfo</name>
    <message>
        <source>仪器信息</source>
        <translation>Instrument info</translation>
    </message>
    <message>
        <source>基本信息</source>
        <translation>Basic info</translation>
    </message>
    <message>
        <source>采集方法:</source>
        <translation>Method:</translation>
    </message>
    <message>
        <source>当前任务:</source>
        <translation>Current task:</translation>
    </message>
    <message>
        <source>任务状态:</source>
        <translation>Task state:</translation>
    </message>
    <message>
        <source>执行结果:</source>
        <translation>Result:</translation>
    </message>
    <message>
        <source>告警信息:</source>
        <translation>Alarm:</translation>
    </message>
    <message>
        <source>系统信息</source>
        <translation>System info</translation>
    </message>
    <message>
        <source>电池电压(V):</source>
        <translation>Battery voltage (V):</translation>
    </message>
    <message>
        <source>当前功率(W):</source>
        <translation>Power (W):</translation>
    </message>
    <message>
        <source>温  度(度):</source>
        <translation>Temperature (°C):</translation>
    </message>
    <message>
        <source>湿  度:</source>
        <translation>Humidity:</translation>
    </message>
    <message>
        <source>剩余空间:</source>
        <translation>Free space:</translation>
    </message>
    <message>
        <source>GPS信息</source>
        <translation>GPS info</translation>
    </message>
    <message>
        <source>锁定状态:</source>
        <translation>Lock:</translation>
    </message>
    <message>
        <source>闰秒状态:</source>
        <translation>Leap second:</translation>
    </message>
    <message>
        <source>GPS时间:</source>
        <translation>GPS time:</translation>
    </message>
    <message>
        <source>卫星数:</source>
        <translation>Satellites:</translation>
    </message>
    <message>
        <source>经  度:</source>
        <translation>Longitude:</translation>
    </message>
    <message>
        <source>纬  度:</source>
        <translation>Latitude:</translation>
    </message>
    <message>
        <source>网络信息</source>
        <translation>Network info</translation>
    </message>
    <message>
        <source>当前网络:</source>
        <translation>Network:</translation>
    </message>
    <message>
        <source>IP地址:</source>
        <translation>IP address:</translation>
    </message>
    <message>
        <source>所有网络:</source>
        <translation>All networks:</translation>
    </message>
    <message>
        <source>版本信息</source>
        <translation>Version info</translation>
    </message>
    <message>
        <source>软件版本:</source>
        <translation>Software version:</translation>
    </message>
    <message>
        <source>编译时间:</source>
        <translation>Build time:</translation>
    </message>
    <message>
        <source>配置信息</source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source>开机模式:</source>
        <translation>Power-on method:</translation>
    </message>
    <message>
        <source>GPS天线:</source>
        <translation>GPS antenna:</translation>
    </message>
    <message>
        <source>开机采集:</source>
        <translation>Acquire at power-on:</translation>
    </message>
    <message>
        <source>退  出</source>
        <translation>Quit</translation>
    </message>
</context>
<context>
    <name>DlgDevMgr</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>云平台</source>
        <translation>Cloud</translation>
    </message>
    <message>
        <source>登录状态：</source>
        <translation>Log-on state:</translation>
    </message>
    <message>
        <source>未登录</source>
        <translation>Not logged on</translation>
    </message>
    <message>
        <source>登录用户：</source>
        <translation>User:</translation>
    </message>
    <message>
        <source>登录密码：</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>登录云平台</source>
        <translation>Log on to the cloud</translation>
    </message>
    <message>
        <source>密码修改</source>
        <translation>Change password</translation>
    </message>
    <message>
        <source>ZigBee网络</source>
        <translation>ZigBee network</translation>
    </message>
    <message>
        <source>中继模块：</source>
        <translation>Relay module:</translation>
    </message>
    <message>
        <source> R001</source>
        <translation> R001</translation>
    </message>
    <message>
        <source>刷新时间(S)</source>
        <translation>Refresh period (s)</translation>
    </message>
    <message>
        <source>10</source>
        <translation>10</translation>
    </message>
    <message>
        <source>刷新网络</source>
        <translation>Rescan network</translation>
    </message>
    <message>
        <source>测试信号</source>
        <translation>Test signal</translation>
    </message>
    <message>
        <source>在线设备</source>
        <translation>Online stations</translation>
    </message>
    <message>
        <source>待操作设备</source>
        <translation>Stations to use</translation>
    </message>
    <message>
        <source>取  消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确  定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>设置显示设备</source>
        <translation>Shown stations</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>正在扫描仪器，请稍后...</source>
        <translation>Scanning for instruments, please wait...</translation>
    </message>
    <message>
        <source>扫描仪器, 请稍后...</source>
        <translation>Scanning for instruments, please wait...</translation>
    </message>
    <message>
        <source>云平台已登录!</source>
        <translation>Logged on to the cloud!</translation>
    </message>
    <message>
        <source>未登录！</source>
        <translation>Not logged on!</translation>
    </message>
    <message>
        <source>登录用户名为空！</source>
        <translation>The user name is empty!</translation>
    </message>
    <message>
        <source>登录密码为空！</source>
        <translation>The password is empty!</translation>
    </message>
    <message>
        <source>IP格式输入错误，请检查配置文件！</source>
        <translation>Wrong IP address format: check the settings file!</translation>
    </message>
    <message>
        <source>登录失败！用户名或密码错误!</source>
        <translation>Log-on failed! Wrong user name or password!</translation>
    </message>
    <message>
        <source>登录失败！</source>
        <translation>Log-on failed!</translation>
    </message>
</context>
<context>
    <name>DlgDevServerUpdate</name>
    <message>
        <source>仪器服务升级</source>
        <translation>Instrument server upgrade</translation>
    </message>
    <message>
        <source>版本信息</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>当前软件版本号:</source>
        <translation>Current software version:</translation>
    </message>
    <message>
        <source>编译时间:</source>
        <translation>Build time:</translation>
    </message>
    <message>
        <source>升级版本号:</source>
        <translation>New version:</translation>
    </message>
    <message>
        <source>升级文件:</source>
        <translation>Update file:</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>开始升级</source>
        <translation>Start upgrade</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Open Norvad</source>
        <translation>Open Norvad</translation>
    </message>
    <message>
        <source>Files (Norvad*)</source>
        <translation>Files (Norvad*)</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>设备已离线！</source>
        <translation>The station is offline!</translation>
    </message>
    <message>
        <source>当前仪器软件版本不支持该功能！
请联系厂商将版本升级至2.9.1或以上。</source>
        <translation>The instrument software does not support this function!
Ask the maker to upgrade it to version 2.9.1 or later first.</translation>
    </message>
    <message>
        <source>新版本号格式错误！</source>
        <translation>The new version number is malformed!</translation>
    </message>
    <message>
        <source>新版本不得低于当前版本！</source>
        <translation>The new version must be higher than the current one!</translation>
    </message>
    <message>
        <source>升级文件为空！</source>
        <translation>No update file chosen!</translation>
    </message>
    <message>
        <source>文件升级失败!</source>
        <translation>File upgrade failed!</translation>
    </message>
    <message>
        <source>文件升级成功,请重启仪器和控制软件！</source>
        <translation>File upgraded. Please restart the instrument and the control software!</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>升级服务程序</source>
        <translation>Updating the station's server</translation>
    </message>
</context>
<context>
    <name>DlgDownloadFile</name>
    <message>
        <source>文件传输</source>
        <translation>File transfer</translation>
    </message>
    <message>
        <source>仪器目录</source>
        <translation>Station files</translation>
    </message>
    <message>
        <source>仪器号:</source>
        <translation>Station:</translation>
    </message>
    <message>
        <source>   目录:</source>
        <translation>   Directory:</translation>
    </message>
    <message>
        <source>刷  新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>删  除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>下  载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>   开始日期:</source>
        <translation>   From:</translation>
    </message>
    <message>
        <source>   结束日期:</source>
        <translation>   To:</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>添加到批处理</source>
        <translation>Add to batch</translation>
    </message>
    <message>
        <source>批处理目标_10个</source>
        <translation>Batch</translation>
    </message>
    <message>
        <source>取消批处理</source>
        <translation>Remove from batch</translation>
    </message>
    <message>
        <source>开始删除</source>
        <translation>Delete batch</translation>
    </message>
    <message>
        <source>开始下载</source>
        <translation>Download batch</translation>
    </message>
    <message>
        <source>本地目录</source>
        <translation>Local folder</translation>
    </message>
    <message>
        <source>按仪器号建子目录</source>
        <translation>Sub-folder per station</translation>
    </message>
    <message>
        <source>传输信息显示栏</source>
        <translation>Transfer messages</translation>
    </message>
    <message>
        <source>批处理目标</source>
        <translation>Batch</translation>
    </message>
    <message>
        <source>中 断</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>文件删除后无法恢复，确定删除仪器中的%1个文件？</source>
        <translation>Deleted files cannot be recovered. Delete %1 files on the station?</translation>
    </message>
    <message>
        <source>删除提示</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>本地目录中%1存在%2个重复的文件！</source>
        <translation>%2 of the files already exist in %1!</translation>
    </message>
    <message>
        <source>是否需要覆盖?</source>
        <translation>Overwrite them?</translation>
    </message>
    <message>
        <source>%1(共%2个文件，已选%3，总共%4)</source>
        <translation>%1 (%2 files, %3 selected, %4)</translation>
    </message>
</context>
<context>
    <name>DlgKelMain</name>
    <message>
        <source>AMT测量</source>
        <translation>AMT</translation>
    </message>
    <message>
        <source>MT测量</source>
        <translation>MT</translation>
    </message>
    <message>
        <source>更新信息</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>   采集任务</source>
        <translation>   Task</translation>
    </message>
    <message>
        <source>启动采集</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止采集</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>AMT采集</source>
        <translation>AMT acquisition</translation>
    </message>
    <message>
        <source>MT采集</source>
        <translation>MT acquisition</translation>
    </message>
    <message>
        <source>仪器标定</source>
        <translation>Box calibration</translation>
    </message>
    <message>
        <source>磁棒标定</source>
        <translation>Coil calibration</translation>
    </message>
    <message>
        <source>采集测试</source>
        <translation>Acquisition test</translation>
    </message>
    <message>
        <source>测试采集参数</source>
        <translation>Test parameters</translation>
    </message>
    <message>
        <source>仪器标定参数</source>
        <translation>Box calibration</translation>
    </message>
    <message>
        <source>磁棒标定参数</source>
        <translation>Coil calibration</translation>
    </message>
    <message>
        <source>时序采集参数</source>
        <translation>Time-series parameters</translation>
    </message>
    <message>
        <source>时序监控</source>
        <translation>Time-series monitor</translation>
    </message>
    <message>
        <source>数据下载</source>
        <translation>Data download</translation>
    </message>
    <message>
        <source>模式切换提示</source>
        <translation>Mode switched</translation>
    </message>
    <message>
        <source>%1测量模式已切换，请关闭页面后重新进入！</source>
        <translation>The measuring mode of %1 has been switched; close this window and enter again.</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>仪器未标定，请先标定仪器！</source>
        <translation>The instrument is not calibrated; calibrate the instrument first.</translation>
    </message>
    <message>
        <source>读取参数</source>
        <translation>Reading the parameters</translation>
    </message>
    <message>
        <source>停止任务</source>
        <translation>Stopping the task</translation>
    </message>
    <message>
        <source>启动仪器标定</source>
        <translation>Starting the box calibration</translation>
    </message>
    <message>
        <source>启动磁棒标定</source>
        <translation>Starting the coil calibration</translation>
    </message>
    <message>
        <source>启动采集测试</source>
        <translation>Starting the test acquisition</translation>
    </message>
    <message>
        <source>启动时序采集</source>
        <translation>Starting the time-series acquisition</translation>
    </message>
    <message>
        <source>文件名“%1”与仪器%2上一次采集的文件名相同，请确认是否覆盖？</source>
        <translation>The file name "%1" is the one station %2 last recorded under. Overwrite that recording?</translation>
    </message>
</context>
<context>
    <name>DlgKelSetParam</name>
    <message>
        <source>工程参数</source>
        <translation>Project</translation>
    </message>
    <message>
        <source>  项目名:</source>
        <translation>  Project:</translation>
    </message>
    <message>
        <source>   输入模式:</source>
        <translation>   Input mode:</translation>
    </message>
    <message>
        <source>2电道+3磁道</source>
        <translation>2 E + 3 H channels</translation>
    </message>
    <message>
        <source>6电道</source>
        <translation>6 E channels</translation>
    </message>
    <message>
        <source>  测点号:</source>
        <translation>  Site:</translation>
    </message>
    <message>
        <source>  探头类型:</source>
        <translation>  Sensor type:</translation>
    </message>
    <message>
        <source>Ex长度(m)</source>
        <translation>Ex length (m)</translation>
    </message>
    <message>
        <source>Hx探头号:</source>
        <translation>Hx sensor no.:</translation>
    </message>
    <message>
        <source>Ey长度(m)</source>
        <translation>Ey length (m)</translation>
    </message>
    <message>
        <source>Hy探头号:</source>
        <translation>Hy sensor no.:</translation>
    </message>
    <message>
        <source>  文件名:</source>
        <translation>  File name:</translation>
    </message>
    <message>
        <source>Hz探头号:</source>
        <translation>Hz sensor no.:</translation>
    </message>
    <message>
        <source>电道方位角(°):</source>
        <translation>E azimuth (°):</translation>
    </message>
    <message>
        <source>磁道方位角(°):</source>
        <translation>H azimuth (°):</translation>
    </message>
    <message>
        <source>磁偏角(°):</source>
        <translation>Declination (°):</translation>
    </message>
    <message>
        <source>硬件参数</source>
        <translation>Hardware</translation>
    </message>
    <message>
        <source>  增益类型:</source>
        <translation>  Gain type:</translation>
    </message>
    <message>
        <source>手动增益</source>
        <translation>Manual gain</translation>
    </message>
    <message>
        <source>自动增益</source>
        <translation>Automatic gain</translation>
    </message>
    <message>
        <source>  陷波器:</source>
        <translation>  Notch filter:</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>电道增益:</source>
        <translation>E gain:</translation>
    </message>
    <message>
        <source>   磁道增益:</source>
        <translation>   H gain:</translation>
    </message>
    <message>
        <source>电道1增益:</source>
        <translation>E1 gain:</translation>
    </message>
    <message>
        <source>电道2增益:</source>
        <translation>E2 gain:</translation>
    </message>
    <message>
        <source>   磁道1增益:</source>
        <translation>   H1 gain:</translation>
    </message>
    <message>
        <source>   磁道2增益:</source>
        <translation>   H2 gain:</translation>
    </message>
    <message>
        <source>   磁道3增益:</source>
        <translation>   H3 gain:</translation>
    </message>
    <message>
        <source>不衰减</source>
        <translation>No attenuation</translation>
    </message>
    <message>
        <source>衰减1/%1</source>
        <translation>Att. 1/%1</translation>
    </message>
    <message>
        <source>采集参数</source>
        <translation>Acquisition</translation>
    </message>
    <message>
        <source>  开机自动采集:</source>
        <translation>  Record at power-on:</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>采集时长(分钟):</source>
        <translation>Duration (min):</translation>
    </message>
    <message>
        <source>自动MT采集</source>
        <translation>Automatic MT</translation>
    </message>
    <message>
        <source>  开始时间(Local):</source>
        <translation>  Start (local):</translation>
    </message>
    <message>
        <source>同步</source>
        <translation>Sync</translation>
    </message>
    <message>
        <source>  停止时间(Local):</source>
        <translation>  Stop (local):</translation>
    </message>
    <message>
        <source>  中高频采样密度:</source>
        <translation>  Band density:</translation>
    </message>
    <message>
        <source>   每小时数据量:</source>
        <translation>   Data per hour:</translation>
    </message>
    <message>
        <source>  高频:</source>
        <translation>  High:</translation>
    </message>
    <message>
        <source>  中频:</source>
        <translation>  Mid:</translation>
    </message>
    <message>
        <source>  中高频采集间隔:</source>
        <translation>  Mid/high interval:</translation>
    </message>
    <message>
        <source>导入TBL</source>
        <translation>Import TBL</translation>
    </message>
    <message>
        <source>保存TBL</source>
        <translation>Save TBL</translation>
    </message>
    <message>
        <source>设置参数</source>
        <translation>Set parameters</translation>
    </message>
    <message>
        <source>高(%1,%2,%3)</source>
        <translation>High (%1,%2,%3)</translation>
    </message>
    <message>
        <source>中(%1,%2,%3)</source>
        <translation>Medium (%1,%2,%3)</translation>
    </message>
    <message>
        <source>低(%1,%2,%3)</source>
        <translation>Low (%1,%2,%3)</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>设置提示</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>无法设置,仪器%1已离线！</source>
        <translation>Cannot set: station %1 is offline!</translation>
    </message>
    <message>
        <source>无法设置仪器%1，请先停止任务！</source>
        <translation>Cannot set station %1: stop its task first!</translation>
    </message>
    <message>
        <source>%1必须比%2晚%3秒以上！</source>
        <translation>%1 must be more than %3 s after %2!</translation>
    </message>
    <message>
        <source>仪器%1：%2</source>
        <translation>Station %1: %2</translation>
    </message>
    <message>
        <source>尚未收到配置</source>
        <translation>its configuration has not been received yet</translation>
    </message>
    <message>
        <source>仪器%1的开机设置失败：%2</source>
        <translation>The power-on settings of station %1 failed: %2</translation>
    </message>
    <message>
        <source>仪器%1的参数设置失败：%2</source>
        <translation>Setting the parameters of station %1 failed: %2</translation>
    </message>
    <message>
        <source>打开TBL文件</source>
        <translation>Open TBL</translation>
    </message>
    <message>
        <source>保存TBL文件</source>
        <translation>Save TBL</translation>
    </message>
    <message>
        <source>TBL文件 (*.TBL)</source>
        <translation>TBL Files (*.TBL)</translation>
    </message>
    <message>
        <source>导入失败！</source>
        <translation>Import failed!</translation>
    </message>
    <message>
        <source>TBL导入提示信息</source>
        <translation>TBL import</translation>
    </message>
    <message>
        <source>导出成功！</source>
        <translation>Export done!</translation>
    </message>
    <message>
        <source>导出失败！</source>
        <translation>Export failed!</translation>
    </message>
    <message>
        <source>TBL导出提示信息</source>
        <translation>TBL export</translation>
    </message>
    <message>
        <source>设置参数</source>
        <comment>progress window step</comment>
        <translation>Setting the parameters</translation>
    </message>
    <message>
        <source>读取自动增益</source>
        <translation>Reading the automatic gains</translation>
    </message>
    <message>
        <source>仪器%1回复的参数未被接受：%2
本页没有该仪器的参数，请输入全部参数或导入TBL文件后再设置。</source>
        <translation>The parameters station %1 replied were refused: %2
This page holds none of the station's parameters: type them all, or import a TBL file, before setting them.</translation>
    </message>
    <message>
        <source>文件在%1的记录中截断！</source>
        <translation>The file ends inside the record of %1!</translation>
    </message>
    <message>
        <source>%1在文件中出现了两次！</source>
        <translation>%1 appears twice in the file!</translation>
    </message>
    <message>
        <source>缺少%1，或其类型不对！</source>
        <translation>%1 is missing, or of another type!</translation>
    </message>
</context>
<context>
    <name>DlgKelStatus</name>
    <message>
        <source>信号统计</source>
        <translation>Signal statistics</translation>
    </message>
</context>
<context>
    <name>DlgLoginPasswordMgr</name>
    <message>
        <source>云用户密码修改</source>
        <translation>Change cloud password</translation>
    </message>
    <message>
        <source>密码修改</source>
        <translation>Change password</translation>
    </message>
    <message>
        <source>旧密码：</source>
        <translation>Old password:</translation>
    </message>
    <message>
        <source>新密码：</source>
        <translation>New password:</translation>
    </message>
    <message>
        <source>确认新密码：</source>
        <translation>Confirm new password:</translation>
    </message>
    <message>
        <source>确认修改</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>旧密码错误！</source>
        <translation>The old password is wrong!</translation>
    </message>
    <message>
        <source>新密码为空！</source>
        <translation>The new password is empty!</translation>
    </message>
    <message>
        <source>新密码与旧密码相同！</source>
        <translation>The new password equals the old one!</translation>
    </message>
    <message>
        <source>请再次输入新密码！</source>
        <translation>Please type the new password again!</translation>
    </message>
    <message>
        <source>新密码两次输入不一致！</source>
        <translation>The two new passwords differ!</translation>
    </message>
    <message>
        <source>修改失败！</source>
        <translation>Change failed!</translation>
    </message>
    <message>
        <source>修改成功！</source>
        <translation>Changed!</translation>
    </message>
</context>
<context>
    <name>DlgStation</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>PushButton</source>
        <translation>PushButton</translation>
    </message>
</context>
<context>
    <name>DlgSelfCheck</name>
    <message>
        <source>采集站%1不支持“%2”自检，未发送！</source>
        <translation>Station %1 does not offer the &quot;%2&quot; self-check: nothing was sent!</translation>
    </message>
    <message>
        <source>仪器自检</source>
        <translation>Self-check</translation>
    </message>
    <message>
        <source>启动自检</source>
        <translation>Start self-check</translation>
    </message>
    <message>
        <source>停止自检</source>
        <translation>Stop self-check</translation>
    </message>
    <message>
        <source>输入短路   </source>
        <translation>Input shorted   </translation>
    </message>
    <message>
        <source>输入开路   </source>
        <translation>Input open   </translation>
    </message>
    <message>
        <source>外接信号源    </source>
        <translation>External signal    </translation>
    </message>
    <message>
        <source>噪音检测</source>
        <translation>Noise</translation>
    </message>
    <message>
        <source>标定信号检测</source>
        <translation>Calibration signal</translation>
    </message>
    <message>
        <source>放大倍数检测</source>
        <translation>Gain</translation>
    </message>
    <message>
        <source>衰减倍数检测</source>
        <translation>Attenuation</translation>
    </message>
    <message>
        <source>THD检测</source>
        <translation>THD</translation>
    </message>
    <message>
        <source>串音检测</source>
        <translation>Cross-talk</translation>
    </message>
    <message>
        <source>  结果:</source>
        <translation>  Result:</translation>
    </message>
    <message>
        <source>待检测</source>
        <translation>Not checked</translation>
    </message>
    <message>
        <source>频率(Hz)</source>
        <translation>Frequency (Hz)</translation>
    </message>
    <message>
        <source>振幅(mV)</source>
        <translation>Amplitude (mV)</translation>
    </message>
    <message>
        <source>   信号通道:</source>
        <translation>   Signal channel:</translation>
    </message>
    <message>
        <source>   测量通道:</source>
        <translation>   Measured channels:</translation>
    </message>
    <message>
        <source>   外接电阻(Ω):</source>
        <translation>   External resistor (Ω):</translation>
    </message>
    <message>
        <source>检测中...</source>
        <translation>Checking...</translation>
    </message>
    <message>
        <source>已通过</source>
        <translation>Passed</translation>
    </message>
    <message>
        <source>未通过</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>检测项目为空！</source>
        <translation>No check item chosen!</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>1  2  3  4  5</source>
        <translation>1  2  3  4  5</translation>
    </message>
</context>
<context>
    <name>DlgShowItem</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>基本信息</source>
        <translation>Basic info</translation>
    </message>
    <message>
        <source>GPS信息</source>
        <translation>GPS info</translation>
    </message>
    <message>
        <source>版本信息</source>
        <translation>Version info</translation>
    </message>
    <message>
        <source>系统信息</source>
        <translation>System info</translation>
    </message>
    <message>
        <source>网络信息</source>
        <translation>Network info</translation>
    </message>
    <message>
        <source>显示示例</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>恢复默认</source>
        <translation>Defaults</translation>
    </message>
    <message>
        <source>取  消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确  认</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>设置显示项</source>
        <translation>Shown columns</translation>
    </message>
</context>
<context>
    <name>DlgSipMain</name>
    <message>
        <source>阵列SIP测量</source>
        <translation>Array SIP</translation>
    </message>
    <message>
        <source>激电采集</source>
        <translation>IP acquisition</translation>
    </message>
    <message>
        <source>接地电阻</source>
        <translation>Ground resistance</translation>
    </message>
    <message>
        <source>电位采集</source>
        <translation>Self potential</translation>
    </message>
    <message>
        <source>获取结果</source>
        <translation>Get results</translation>
    </message>
    <message>
        <source>停止采集</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>参数设置</source>
        <translation>Parameters</translation>
    </message>
    <message>
        <source>采集结果</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>时序监控</source>
        <translation>Time series</translation>
    </message>
    <message>
        <source>通道信息</source>
        <translation>Channels</translation>
    </message>
    <message>
        <source>站点分布</source>
        <translation>Station positions</translation>
    </message>
    <message>
        <source>采集站，共%1台</source>
        <translation>Stations, %1 in total</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>仪器中已存在文件名“%1”, 是否继续执行并覆盖原有数据？</source>
        <translation>The instruments already hold the file name &quot;%1&quot;. Continue and overwrite the data?</translation>
    </message>
</context>
<context>
    <name>DlgTdipMain</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>TDIP测量</source>
        <translation>TDIP</translation>
    </message>
</context>
<context>
    <name>DlgTemMain</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>TEM测量</source>
        <translation>TEM</translation>
    </message>
</context>
<context>
    <name>DlgTestSignal</name>
    <message>
        <source>ZigBee信号测试</source>
        <translation>ZigBee signal test</translation>
    </message>
    <message>
        <source>节点列表</source>
        <translation>Nodes</translation>
    </message>
    <message>
        <source>路由信息</source>
        <translation>Route</translation>
    </message>
    <message>
        <source>更新路由</source>
        <translation>Update route</translation>
    </message>
    <message>
        <source>查找节点</source>
        <translation>Find nodes</translation>
    </message>
    <message>
        <source>刷新节点</source>
        <translation>Refresh node</translation>
    </message>
    <message>
        <source>剩余%1S</source>
        <translation>%1 s left</translation>
    </message>
    <message>
        <source>信号测试</source>
        <translation>Signal test</translation>
    </message>
    <message>
        <source>开始测试</source>
        <translation>Start test</translation>
    </message>
    <message>
        <source>停止测试</source>
        <translation>Stop test</translation>
    </message>
    <message>
        <source>数据包统计</source>
        <translation>Packets</translation>
    </message>
    <message>
        <source>发包数:</source>
        <translation>Sent:</translation>
    </message>
    <message>
        <source>  收包数:</source>
        <translation>  Received:</translation>
    </message>
    <message>
        <source>  丢包数:</source>
        <translation>  Lost:</translation>
    </message>
    <message>
        <source>信号统计</source>
        <translation>Signal</translation>
    </message>
    <message>
        <source>当前信号</source>
        <translation>Current</translation>
    </message>
    <message>
        <source>平均信号</source>
        <translation>Average</translation>
    </message>
    <message>
        <source>信号分级 
    弱： 0dB ~ 40dB
    中：40dB ~ 60dB
    强：60dB ~ 80dB</source>
        <translation>Signal grades 
    weak: 0dB ~ 40dB
    medium: 40dB ~ 60dB
    strong: 60dB ~ 80dB</translation>
    </message>
    <message>
        <source>关  闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>ModelCsamtDevLay</name>
    <message>
        <source>电道编号（第%1行，%2 CH%3）</source>
        <translation>Site (row %1, %2 CH%3)</translation>
    </message>
    <message>
        <source>无效</source>
        <translation>Unused</translation>
    </message>
    <message>
        <source>电道</source>
        <translation>Electric</translation>
    </message>
    <message>
        <source>磁道</source>
        <translation>Magnetic</translation>
    </message>
    <message>
        <source>电流</source>
        <translation>Current</translation>
    </message>
    <message>
        <source>采集站</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>通道号</source>
        <translation>Ch.</translation>
    </message>
    <message>
        <source>通道类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>电道编号</source>
        <translation>Site</translation>
    </message>
    <message>
        <source>外接磁棒</source>
        <translation>Coil</translation>
    </message>
    <message>
        <source>计算磁棒</source>
        <translation>Calc. coil</translation>
    </message>
    <message>
        <source>电道M位置</source>
        <translation>M pos.</translation>
    </message>
</context>
<context>
    <name>ModelCsamtFreqTable</name>
    <message>
        <source>采样率</source>
        <translation>Rate</translation>
    </message>
    <message>
        <source>频率(Hz)</source>
        <translation>Freq. (Hz)</translation>
    </message>
    <message>
        <source>周期数</source>
        <translation>Cycles</translation>
    </message>
    <message>
        <source>样点数</source>
        <translation>Samples</translation>
    </message>
    <message>
        <source>时长(S)</source>
        <translation>Time (s)</translation>
    </message>
</context>
<context>
    <name>ModelDevMgr</name>
    <message>
        <source>选择</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>编号</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>告警</source>
        <translation>Alarm</translation>
    </message>
    <message>
        <source>测量模式</source>
        <translation>Method</translation>
    </message>
    <message>
        <source>任务状态</source>
        <translation>Task state</translation>
    </message>
    <message>
        <source>错误码</source>
        <translation>Error code</translation>
    </message>
    <message>
        <source>电压(V)</source>
        <translation>Voltage (V)</translation>
    </message>
    <message>
        <source>温度</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>内存剩余</source>
        <translation>Memory free</translation>
    </message>
    <message>
        <source>内存总量</source>
        <translation>Memory total</translation>
    </message>
    <message>
        <source>磁盘剩余</source>
        <translation>Disk free</translation>
    </message>
    <message>
        <source>磁盘总量</source>
        <translation>Disk total</translation>
    </message>
    <message>
        <source>GPS锁定</source>
        <translation>GPS lock</translation>
    </message>
    <message>
        <source>GPS闰秒</source>
        <translation>GPS leap second</translation>
    </message>
    <message>
        <source>GPS时间</source>
        <translation>GPS time</translation>
    </message>
    <message>
        <source>卫星数</source>
        <translation>Satellites</translation>
    </message>
    <message>
        <source>经度</source>
        <translation>Longitude</translation>
    </message>
    <message>
        <source>纬度</source>
        <translation>Latitude</translation>
    </message>
    <message>
        <source>网络</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>IP地址</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>控制软件版本</source>
        <translation>Control software version</translation>
    </message>
    <message>
        <source>内核版本</source>
        <translation>Kernel version</translation>
    </message>
    <message>
        <source>DSP版本</source>
        <translation>DSP version</translation>
    </message>
    <message>
        <source>CPLD版本</source>
        <translation>CPLD version</translation>
    </message>
    <message>
        <source>FPGA版本</source>
        <translation>FPGA version</translation>
    </message>
    <message>
        <source>发送机软件版本</source>
        <translation>Transmitter software version</translation>
    </message>
    <message>
        <source>控制软件构建日期</source>
        <translation>Control software build date</translation>
    </message>
    <message>
        <source>内核构建日期</source>
        <translation>Kernel build date</translation>
    </message>
    <message>
        <source>ARM板PCB编号</source>
        <translation>ARM board PCB no.</translation>
    </message>
    <message>
        <source>采集板PCB编号</source>
        <translation>Acquisition board PCB no.</translation>
    </message>
    <message>
        <source>发送机PCB编号</source>
        <translation>Transmitter PCB no.</translation>
    </message>
    <message>
        <source>GPS天线</source>
        <translation>GPS antenna</translation>
    </message>
    <message>
        <source>默认方法</source>
        <translation>Default method</translation>
    </message>
    <message>
        <source>开机采集</source>
        <translation>Acquire at power-on</translation>
    </message>
</context>
<context>
    <name>ModelTransFile</name>
    <message>
        <source>选择</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>站点/目录</source>
        <translation>Station/directory</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>修改时间(GPS)</source>
        <translation>Modified (GPS)</translation>
    </message>
</context>
<context>
    <name>ModelPlotSelFreq</name>
    <message>
        <source>频点-谐波</source>
        <translation>Frequency-harmonic</translation>
    </message>
    <message>
        <source>频率(Hz)</source>
        <translation>Frequency (Hz)</translation>
    </message>
    <message>
        <source>颜色</source>
        <translation>Colour</translation>
    </message>
    <message>
        <source>%1-%2</source>
        <translation>%1-%2</translation>
    </message>
</context>
<context>
    <name>ModelPlotSelPos</name>
    <message>
        <source>仪器_通道</source>
        <translation>Station_channel</translation>
    </message>
    <message>
        <source>通道ID</source>
        <translation>Channel ID</translation>
    </message>
    <message>
        <source>颜色</source>
        <translation>Colour</translation>
    </message>
    <message>
        <source>%1_%2</source>
        <translation>%1_%2</translation>
    </message>
    <message>
        <source>ex%1</source>
        <translation>ex%1</translation>
    </message>
</context>
<context>
    <name>ModelRes</name>
    <message>
        <source>仪器_通道</source>
        <translation>Station_channel</translation>
    </message>
    <message>
        <source>通道ID</source>
        <translation>Channel ID</translation>
    </message>
    <message>
        <source>M位置(m)</source>
        <translation>M position (m)</translation>
    </message>
    <message>
        <source>采集进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>电场振幅(mV)</source>
        <translation>E amplitude (mV)</translation>
    </message>
    <message>
        <source>电场振幅均方差(mV)</source>
        <translation>E amplitude std. dev. (mV)</translation>
    </message>
    <message>
        <source>电场相位(°)</source>
        <translation>E phase (°)</translation>
    </message>
    <message>
        <source>电场相位均方差(°)</source>
        <translation>E phase std. dev. (°)</translation>
    </message>
    <message>
        <source>视电阻率(Ω·m)</source>
        <translation>App. resistivity (Ω·m)</translation>
    </message>
    <message>
        <source>视电阻率误差(%)</source>
        <translation>App. resistivity error (%)</translation>
    </message>
    <message>
        <source>阻抗相位(°)</source>
        <translation>Impedance phase (°)</translation>
    </message>
    <message>
        <source>阻抗相位均方差(°)</source>
        <translation>Impedance phase std. dev. (°)</translation>
    </message>
    <message>
        <source>磁场振幅(mV)</source>
        <translation>H amplitude (mV)</translation>
    </message>
    <message>
        <source>磁场振幅均方差(mV)</source>
        <translation>H amplitude std. dev. (mV)</translation>
    </message>
    <message>
        <source>磁场相位(°)</source>
        <translation>H phase (°)</translation>
    </message>
    <message>
        <source>磁场相位均方差(°)</source>
        <translation>H phase std. dev. (°)</translation>
    </message>
    <message>
        <source>电流振幅(A)</source>
        <translation>Current amplitude (A)</translation>
    </message>
    <message>
        <source>电流振幅均方差(A)</source>
        <translation>Current amplitude std. dev. (A)</translation>
    </message>
    <message>
        <source>电流相位(°)</source>
        <translation>Current phase (°)</translation>
    </message>
    <message>
        <source>电流相位均方差(°)</source>
        <translation>Current phase std. dev. (°)</translation>
    </message>
    <message>
        <source>     CP(mrad)</source>
        <translation>     CP(mrad)</translation>
    </message>
    <message>
        <source>CP_STD(mrad)</source>
        <translation>CP_STD(mrad)</translation>
    </message>
    <message>
        <source>     FS(%)</source>
        <translation>     FS(%)</translation>
    </message>
    <message>
        <source>FS_STD(%)</source>
        <translation>FS_STD(%)</translation>
    </message>
</context>
<context>
    <name>ModelSipDevLay</name>
    <message>
        <source>无效</source>
        <translation>Unused</translation>
    </message>
    <message>
        <source>电道</source>
        <translation>Electric</translation>
    </message>
    <message>
        <source>磁道</source>
        <translation>Magnetic</translation>
    </message>
    <message>
        <source>电流</source>
        <translation>Current</translation>
    </message>
    <message>
        <source>采集站</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>通道号</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>通道类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>电道编号</source>
        <translation>Site no.</translation>
    </message>
    <message>
        <source>M坐标(m)</source>
        <translation>M (m)</translation>
    </message>
    <message>
        <source>N坐标(m)</source>
        <translation>N (m)</translation>
    </message>
    <message>
        <source>A点垂距</source>
        <translation>Dist. A</translation>
    </message>
</context>
<context>
    <name>QFileDialog</name>
    <message>
        <source>%1 已存在。
要替换它吗？</source>
        <translation>%1 already exists.
Do you want to replace it?</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>（完整内容见详细信息）</source>
        <translation>(the whole text is in the details)</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>仪器%1回复的参数未被接受：%2</source>
        <translation>The parameters station %1 replied were refused: %2</translation>
    </message>
    <message>
        <source>本页没有该仪器的参数，请重新读取仪器参数或导入参数文件后再采集或导出；取消勾选该仪器可先用其他仪器采集。</source>
        <translation>This page holds none of that station&apos;s parameters: read the stations&apos; parameters again, or import a parameter file, before acquiring or exporting; untick it to acquire with the other stations.</translation>
    </message>
    <message>
        <source>本页没有该仪器的参数，请输入本页全部参数（重新选择信号类型、基频和通道）或重新读取仪器参数后再采集。</source>
        <translation>This page holds none of the station&apos;s parameters: type every field of this page (choosing the signal, base frequency and channels again), or read its parameters again, before acquiring.</translation>
    </message>
    <message>
        <source>已通过</source>
        <translation>Passed</translation>
    </message>
    <message>
        <source>未通过</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>程序已经运行，无法重复打开！</source>
        <translation>The program is already running and cannot be opened twice!</translation>
    </message>
    <message>
        <source>打开程序失败</source>
        <translation>Cannot open the program</translation>
    </message>
    <message>
        <source>程序正在启动...</source>
        <translation>The program is starting...</translation>
    </message>
    <message>
        <source> 版本:</source>
        <translation> version:</translation>
    </message>
    <message>
        <source> 构建日期:</source>
        <translation> build date:</translation>
    </message>
    <message>
        <source>蓝牙</source>
        <translation>Bluetooth</translation>
    </message>
    <message>
        <source>云网络</source>
        <translation>Cloud</translation>
    </message>
    <message>
        <source>以太网</source>
        <translation>Ethernet</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>离线</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>初始化</source>
        <translation>Initialisation</translation>
    </message>
    <message>
        <source>自动增益</source>
        <translation>Auto gain</translation>
    </message>
    <message>
        <source>测接地电阻</source>
        <translation>Ground resistance</translation>
    </message>
    <message>
        <source>测自然电位</source>
        <translation>Self potential</translation>
    </message>
    <message>
        <source>采集测试</source>
        <translation>Acquisition test</translation>
    </message>
    <message>
        <source>仪器自检</source>
        <translation>Self-check</translation>
    </message>
    <message>
        <source>标定仪器</source>
        <translation>Instrument calibration</translation>
    </message>
    <message>
        <source>标定磁棒</source>
        <translation>Coil calibration</translation>
    </message>
    <message>
        <source>设置参数</source>
        <translation>Set parameters</translation>
    </message>
    <message>
        <source>测量模式切换</source>
        <translation>Method switch</translation>
    </message>
    <message>
        <source>已锁定</source>
        <translation>Locked</translation>
    </message>
    <message>
        <source>已失锁</source>
        <translation>Lock lost</translation>
    </message>
    <message>
        <source>未锁定</source>
        <translation>Not locked</translation>
    </message>
    <message>
        <source>已闰秒</source>
        <translation>Leap second</translation>
    </message>
    <message>
        <source>未闰秒</source>
        <translation>No leap second</translation>
    </message>
    <message>
        <source>采集</source>
        <translation> acquisition</translation>
    </message>
    <message>
        <source>待执行</source>
        <translation>waiting</translation>
    </message>
    <message>
        <source>执行中</source>
        <translation>running</translation>
    </message>
    <message>
        <source>已失败</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>已完成</source>
        <translation>done</translation>
    </message>
    <message>
        <source>%1%2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>%1,%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>error</translation>
    </message>
    <message>
        <source>错误状态</source>
        <translation>Error state</translation>
    </message>
    <message>
        <source>内置</source>
        <translation>Internal</translation>
    </message>
    <message>
        <source>外置</source>
        <translation>External</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>1KHz板卡</source>
        <translation>1 kHz board</translation>
    </message>
    <message>
        <source>10KHz板卡</source>
        <translation>10 kHz board</translation>
    </message>
    <message>
        <source>状态正常</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>不支持此仪器类型</source>
        <translation>Instrument type not supported</translation>
    </message>
    <message>
        <source>未找到请求处理流程</source>
        <translation>No handler for the request</translation>
    </message>
    <message>
        <source>请求命令超时</source>
        <translation>Request timed out</translation>
    </message>
    <message>
        <source>采集已经开始</source>
        <translation>Acquisition already started</translation>
    </message>
    <message>
        <source>DSP程序上传失败</source>
        <translation>DSP program upload failed</translation>
    </message>
    <message>
        <source>增益错误</source>
        <translation>Gain error</translation>
    </message>
    <message>
        <source>硬件读错误</source>
        <translation>Hardware read error</translation>
    </message>
    <message>
        <source>硬件写错误</source>
        <translation>Hardware write error</translation>
    </message>
    <message>
        <source>通道错误</source>
        <translation>Channel error</translation>
    </message>
    <message>
        <source>数据读取超时</source>
        <translation>Data read timed out</translation>
    </message>
    <message>
        <source>数据读取错误</source>
        <translation>Data read error</translation>
    </message>
    <message>
        <source>采集开始时间过早</source>
        <translation>Acquisition start time too early</translation>
    </message>
    <message>
        <source>停止采集超时</source>
        <translation>Stopping the acquisition timed out</translation>
    </message>
    <message>
        <source>GPS未曾锁定</source>
        <translation>GPS never locked</translation>
    </message>
    <message>
        <source>GPS闰秒未锁定</source>
        <translation>GPS leap second not locked</translation>
    </message>
    <message>
        <source>采集开始时间错误</source>
        <translation>Wrong acquisition start time</translation>
    </message>
    <message>
        <source>采样率错误</source>
        <translation>Wrong sample rate</translation>
    </message>
    <message>
        <source>计算任务停止超时</source>
        <translation>Stopping the computation timed out</translation>
    </message>
    <message>
        <source>停止任务超时</source>
        <translation>Stopping the task timed out</translation>
    </message>
    <message>
        <source>仪器饱和</source>
        <translation>Instrument saturated</translation>
    </message>
    <message>
        <source>50Hz干扰过强</source>
        <translation>Strong 50 Hz interference</translation>
    </message>
    <message>
        <source>%1天</source>
        <translation>%1 d </translation>
    </message>
    <message>
        <source>%1小时</source>
        <translation>%1 h </translation>
    </message>
    <message>
        <source>%1分</source>
        <translation>%1 min </translation>
    </message>
    <message>
        <source>%1秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source> Ω</source>
        <translation> Ω</translation>
    </message>
    <message>
        <source> KΩ</source>
        <translation> kΩ</translation>
    </message>
    <message>
        <source>未知错误:</source>
        <translation>Unknown error:</translation>
    </message>
    <message>
        <source>硬件检测阈值未配置</source>
        <translation>Hardware check thresholds not configured</translation>
    </message>
    <message>
        <source>%1：“%2”不是有效的数字！</source>
        <translation>%1: &quot;%2&quot; is not a number!</translation>
    </message>
    <message>
        <source>%1必须大于0！</source>
        <translation>%1 must be above 0!</translation>
    </message>
    <message>
        <source>%1：“%2”不是有效的整数！</source>
        <translation>%1: &quot;%2&quot; is not a whole number!</translation>
    </message>
    <message>
        <source>%1：“%2”超出范围%3～%4！</source>
        <translation>%1: &quot;%2&quot; is outside %3 to %4!</translation>
    </message>
    <message>
        <source>%1：“%2”超过%3个字节！</source>
        <translation>%1: &quot;%2&quot; is longer than %3 bytes!</translation>
    </message>
    <message>
        <source>%1的值“%2”超出范围！</source>
        <translation>The value &quot;%2&quot; of %1 is out of range!</translation>
    </message>
    <message>
        <source>文件：%1</source>
        <translation>File: %1</translation>
    </message>
    <message>
        <source>%1：“%2”不是有效的时间！</source>
        <translation>%1: &quot;%2&quot; is not a valid time!</translation>
    </message>
</context>
<context>
    <name>SipWaveType</name>
    <message>
        <source>五阶扩频波</source>
        <translation>Five-order spread-spectrum wave</translation>
    </message>
    <message>
        <source>三阶多频波</source>
        <translation>Three-order multi-frequency wave</translation>
    </message>
    <message>
        <source>五阶多频波</source>
        <translation>Five-order multi-frequency wave</translation>
    </message>
    <message>
        <source>三阶方波</source>
        <translation>Three-order square wave</translation>
    </message>
    <message>
        <source>9倍双频波</source>
        <translation>Double-frequency wave (ratio 9)</translation>
    </message>
    <message>
        <source>方波</source>
        <translation>Square wave</translation>
    </message>
    <message>
        <source>多频波</source>
        <translation>Multi-frequency wave</translation>
    </message>
    <message>
        <source>扩频波</source>
        <translation>Spread-spectrum wave</translation>
    </message>
    <message>
        <source>双频波</source>
        <translation>Double-frequency wave</translation>
    </message>
    <message>
        <source>波形%1</source>
        <translation>Waveform %1</translation>
    </message>
    <message>
        <source>%1（%2个谐波）</source>
        <translation>%1, %2 harm.</translation>
    </message>
</context>
<context>
    <name>TableDevPoleModel</name>
    <message>
        <source>仪器号</source>
        <translation>Instrument</translation>
    </message>
    <message>
        <source>通道号</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>M电极</source>
        <translation>M electrode</translation>
    </message>
    <message>
        <source>N电极</source>
        <translation>N electrode</translation>
    </message>
</context>
<context>
    <name>TablePoleModel</name>
    <message>
        <source>电极</source>
        <translation>Electrode</translation>
    </message>
    <message>
        <source>X(m)</source>
        <translation>X(m)</translation>
    </message>
    <message>
        <source>Y(m)</source>
        <translation>Y(m)</translation>
    </message>
</context>
<context>
    <name>WdtChooseDev</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>仪器</source>
        <translation>Instrument</translation>
    </message>
    <message>
        <source>上一台</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>下一台</source>
        <translation>Next</translation>
    </message>
</context>
<context>
    <name>WdtCsamtParam</name>
    <message>
        <source>仪器%1回复的参数未被接受：%2</source>
        <translation>The parameters station %1 replied were refused: %2</translation>
    </message>
    <message>
        <source>仪器%1回复的参数未被接受，本页没有其参数，未启动。
请在通道布置表中输入其每个通道（类型、电道编号和磁棒），或重新读取其参数后再启动。</source>
        <translation>The parameters station %1 replied were refused and this page holds none of its parameters: nothing was started.
Type each of its channels (kind, site and coils) in the layout table, or read its parameters again, before starting.</translation>
    </message>
    <message>
        <source>本页没有该仪器的参数，启动前请在通道布置表中输入其每个通道（类型、电道编号和磁棒），或重新读取其参数。</source>
        <translation>This page holds none of that station's parameters: before starting, type each of its channels (kind, site and coils) in the layout table, or read its parameters again.</translation>
    </message>
    <message>
        <source>频率表不能为空，请先设置频率表</source>
        <translation>The frequency table is empty: set up the frequency table first</translation>
    </message>
    <message>
        <source>24000Hz采样率最多只能采集10S，请修改%1Hz信号的周期数！</source>
        <translation>At 24000 Hz sampling at most 10 s can be recorded: change the number of periods of the %1 Hz signal!</translation>
    </message>
    <message>
        <source>频率表第%1行的频率必须大于0！</source>
        <translation>Frequency table row %1: the frequency must be above 0!</translation>
    </message>
    <message>
        <source>频率表第%1行的周期数必须大于0！</source>
        <translation>Frequency table row %1: the cycle count must be above 0!</translation>
    </message>
    <message>
        <source>频率表第%1行的样点数超出范围！</source>
        <translation>Frequency table row %1: the sample count is out of range!</translation>
    </message>
    <message>
        <source>工程参数</source>
        <translation>Project</translation>
    </message>
    <message>
        <source>工区</source>
        <translation>Survey area</translation>
    </message>
    <message>
        <source>A点坐标</source>
        <translation>A position</translation>
    </message>
    <message>
        <source>B点坐标</source>
        <translation>B position</translation>
    </message>
    <message>
        <source>测线号</source>
        <translation>Line no.</translation>
    </message>
    <message>
        <source>收发距</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>采集参数</source>
        <translation>Acquisition</translation>
    </message>
    <message>
        <source>文件名</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>启动时间</source>
        <translation>Start time</translation>
    </message>
    <message>
        <source>设置整分</source>
        <translation>Next minute</translation>
    </message>
    <message>
        <source>设置自适应</source>
        <translation>By cycle</translation>
    </message>
    <message>
        <source>GPS时间</source>
        <translation>GPS time</translation>
    </message>
    <message>
        <source>总时长</source>
        <translation>Total time</translation>
    </message>
    <message>
        <source>信号类型</source>
        <translation>Waveform</translation>
    </message>
    <message>
        <source>计算谐波数</source>
        <translation>Harmonics</translation>
    </message>
    <message>
        <source>导入频率表</source>
        <translation>Import table</translation>
    </message>
    <message>
        <source>导出频率表</source>
        <translation>Export table</translation>
    </message>
    <message>
        <source>新  增</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>插  入</source>
        <translation>Insert</translation>
    </message>
    <message>
        <source>删  除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>清  空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>电极距</source>
        <translation>MN spacing</translation>
    </message>
    <message>
        <source>首电极坐标</source>
        <translation>First electrode</translation>
    </message>
    <message>
        <source>标定文件数量</source>
        <translation>Calibration files</translation>
    </message>
    <message>
        <source>添加标定</source>
        <translation>Add cal.</translation>
    </message>
    <message>
        <source>清空标定</source>
        <translation>Clear cal.</translation>
    </message>
    <message>
        <source>频率表文件 (*.FTB)</source>
        <translation>Frequency Table Files (*.FTB)</translation>
    </message>
    <message>
        <source>方波</source>
        <translation>Square wave</translation>
    </message>
    <message>
        <source>伪随机波</source>
        <translation>Pseudo-random wave</translation>
    </message>
    <message>
        <source>扩频波</source>
        <translation>Spread-spectrum wave</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>文件%1打开失败！</source>
        <translation>File %1 could not be opened!</translation>
    </message>
    <message>
        <source>导出频率表失败！</source>
        <translation>The frequency table could not be exported!</translation>
    </message>
    <message>
        <source>导入频率表失败！</source>
        <translation>The frequency table could not be imported!</translation>
    </message>
    <message>
        <source>导入标定</source>
        <translation>Import calibration</translation>
    </message>
    <message>
        <source>files(*.CLC)</source>
        <translation>files(*.CLC)</translation>
    </message>
    <message>
        <source>导入标定文件失败！</source>
        <translation>A calibration file could not be loaded!</translation>
    </message>
</context>
<context>
    <name>WdtCsamtRes</name>
    <message>
        <source>保存文件</source>
        <translation>Saving the file</translation>
    </message>
    <message>
        <source>显示方式</source>
        <translation>Display</translation>
    </message>
    <message>
        <source>保存到文件</source>
        <translation>Save to file</translation>
    </message>
    <message>
        <source>  采集总时间</source>
        <translation>  Total time</translation>
    </message>
    <message>
        <source>   当前剩余时间</source>
        <translation>   Time left</translation>
    </message>
    <message>
        <source>频率(频点-谐波)</source>
        <translation>Frequency (entry-harmonic)</translation>
    </message>
    <message>
        <source>数据表格</source>
        <translation>Data table</translation>
    </message>
    <message>
        <source>频域视图</source>
        <translation>Frequency view</translation>
    </message>
    <message>
        <source>空间视图</source>
        <translation>Space view</translation>
    </message>
    <message>
        <source>保存CRS文件</source>
        <translation>Save CRS</translation>
    </message>
    <message>
        <source>CRS文件 (*.CRS)</source>
        <translation>CRS Files (*.CRS)</translation>
    </message>
    <message>
        <source>文件%1打开失败！</source>
        <translation>File %1 could not be opened!</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>文件%1写入失败！</source>
        <translation>File %1 could not be written!</translation>
    </message>
    <message>
        <source>文件保存成功！</source>
        <translation>File saved!</translation>
    </message>
</context>
<context>
    <name>WdtDaxParam</name>
    <message>
        <source>设备%1第%2通道的电极位置无法计算装置系数!</source>
        <translation>The electrodes of station %1 channel %2 give no geometric factor!</translation>
    </message>
    <message>
        <source>CH%1</source>
        <translation>CH%1</translation>
    </message>
    <message>
        <source>工程参数</source>
        <translation>Project</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>工区:</source>
        <translation>Survey area:</translation>
    </message>
    <message>
        <source>发送信号</source>
        <translation>Transmitted signal</translation>
    </message>
    <message>
        <source>信号类型:</source>
        <translation>Signal type:</translation>
    </message>
    <message>
        <source>基频(Hz):</source>
        <translation>Base frequency (Hz):</translation>
    </message>
    <message>
        <source>电流大小(A):</source>
        <translation>Current (A):</translation>
    </message>
    <message>
        <source>供电点位置</source>
        <translation>Current electrode position</translation>
    </message>
    <message>
        <source>Ax(m):</source>
        <translation>Ax(m):</translation>
    </message>
    <message>
        <source>Bx(m):</source>
        <translation>Bx(m):</translation>
    </message>
    <message>
        <source>测线设置</source>
        <translation>Line settings</translation>
    </message>
    <message>
        <source>上一测点</source>
        <translation>Previous point</translation>
    </message>
    <message>
        <source>下一测点</source>
        <translation>Next point</translation>
    </message>
    <message>
        <source>测线:</source>
        <translation>Line:</translation>
    </message>
    <message>
        <source>电极距(m):</source>
        <translation>Electrode spacing (m):</translation>
    </message>
    <message>
        <source>首电极坐标(m):</source>
        <translation>Measuring point (m):</translation>
    </message>
    <message>
        <source>A点垂距(m):</source>
        <translation>Distance to A (m):</translation>
    </message>
    <message>
        <source>通道选择:</source>
        <translation>Channels:</translation>
    </message>
    <message>
        <source>文件名:</source>
        <translation>File name:</translation>
    </message>
    <message>
        <source>单通道</source>
        <translation>Single channel</translation>
    </message>
    <message>
        <source>双通道</source>
        <translation>Dual channel</translation>
    </message>
</context>
<context>
    <name>WdtSipMethod</name>
    <message>
        <source>勘探装置</source>
        <translation>Survey array</translation>
    </message>
    <message>
        <source>方法:</source>
        <translation>Method:</translation>
    </message>
    <message>
        <source>中梯扫面</source>
        <translation>Gradient array mapping</translation>
    </message>
    <message>
        <source>二维三极测深</source>
        <translation>2D pole-dipole sounding</translation>
    </message>
    <message>
        <source>二维四极测深</source>
        <translation>2D dipole-dipole sounding</translation>
    </message>
    <message>
        <source>三维三极测深</source>
        <translation>3D pole-dipole sounding</translation>
    </message>
    <message>
        <source>三维四极测深</source>
        <translation>3D dipole-dipole sounding</translation>
    </message>
    <message>
        <source>Ax(m):</source>
        <translation>Ax(m):</translation>
    </message>
    <message>
        <source>  Ay(m):</source>
        <translation>  Ay(m):</translation>
    </message>
    <message>
        <source>Bx(m):</source>
        <translation>Bx(m):</translation>
    </message>
    <message>
        <source>  By(m):</source>
        <translation>  By(m):</translation>
    </message>
</context>
<context>
    <name>WdtSipParam</name>
    <message>
        <source>%1第%2行的%3</source>
        <translation>%1, row %2, %3</translation>
    </message>
    <message>
        <source>供电点配置</source>
        <translation>Current-point pairs</translation>
    </message>
    <message>
        <source>供电点坐标配置</source>
        <translation>Current-point coordinates</translation>
    </message>
    <message>
        <source>供电点</source>
        <translation>Current point</translation>
    </message>
    <message>
        <source>A电极</source>
        <translation>A electrode</translation>
    </message>
    <message>
        <source>B电极</source>
        <translation>B electrode</translation>
    </message>
    <message>
        <source>启动时间</source>
        <translation>Start time</translation>
    </message>
    <message>
        <source>电极%1的%2</source>
        <translation>Electrode %1 %2</translation>
    </message>
    <message>
        <source>供电点%1的%2</source>
        <translation>Current point %1 %2</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>发送信号</source>
        <translation>Transmitted signal</translation>
    </message>
    <message>
        <source>信号类型:</source>
        <translation>Signal type:</translation>
    </message>
    <message>
        <source>基频(Hz):</source>
        <translation>Base frequency (Hz):</translation>
    </message>
    <message>
        <source>电流输入</source>
        <translation>Current input</translation>
    </message>
    <message>
        <source>电流站采集</source>
        <translation>Recorded by a station</translation>
    </message>
    <message>
        <source>手动输入电流</source>
        <translation>Typed in</translation>
    </message>
    <message>
        <source>A</source>
        <translation>A</translation>
    </message>
    <message>
        <source>供电点位置</source>
        <translation>Current electrode position</translation>
    </message>
    <message>
        <source>供电点编号:</source>
        <translation>Current point pair:</translation>
    </message>
    <message>
        <source>导入供电点配置</source>
        <translation>Import current-point pairs</translation>
    </message>
    <message>
        <source>导入供电点坐标配置</source>
        <translation>Import current-point coordinates</translation>
    </message>
    <message>
        <source>Ax(m):</source>
        <translation>Ax(m):</translation>
    </message>
    <message>
        <source>  Ay(m):</source>
        <translation>  Ay(m):</translation>
    </message>
    <message>
        <source>Bx(m):</source>
        <translation>Bx(m):</translation>
    </message>
    <message>
        <source>  By(m):</source>
        <translation>  By(m):</translation>
    </message>
    <message>
        <source>方法:</source>
        <translation>Array:</translation>
    </message>
    <message>
        <source>工程参数</source>
        <translation>Project</translation>
    </message>
    <message>
        <source>测线:</source>
        <translation>Line:</translation>
    </message>
    <message>
        <source>导出参数</source>
        <translation>Export parameters</translation>
    </message>
    <message>
        <source>导入参数</source>
        <translation>Import parameters</translation>
    </message>
    <message>
        <source>工区:</source>
        <translation>Survey area:</translation>
    </message>
    <message>
        <source>文件名:</source>
        <translation>File name:</translation>
    </message>
    <message>
        <source>测线设置</source>
        <translation>Line settings</translation>
    </message>
    <message>
        <source>电极距(m):</source>
        <translation>Electrode spacing (m):</translation>
    </message>
    <message>
        <source>  首电极坐标(m):</source>
        <translation>  First electrode (m):</translation>
    </message>
    <message>
        <source>  A点垂距(m):</source>
        <translation>  Distance to A (m):</translation>
    </message>
    <message>
        <source>仪器通道电极配置</source>
        <translation>Instrument channel electrodes</translation>
    </message>
    <message>
        <source>导入通道电极配置</source>
        <translation>Import channel electrodes</translation>
    </message>
    <message>
        <source>电极坐标配置</source>
        <translation>Electrode coordinates</translation>
    </message>
    <message>
        <source>导入电极坐标</source>
        <translation>Import electrode coordinates</translation>
    </message>
    <message>
        <source>中梯装置</source>
        <translation>Mid-gradient array</translation>
    </message>
    <message>
        <source>三极装置</source>
        <translation>Three-electrode array</translation>
    </message>
    <message>
        <source>四极装置</source>
        <translation>Four-electrode array</translation>
    </message>
    <message>
        <source>任意装置</source>
        <translation>Arbitrary array</translation>
    </message>
    <message>
        <source>区块号:</source>
        <translation>Block no.:</translation>
    </message>
    <message>
        <source>测线号:</source>
        <translation>Line no.:</translation>
    </message>
    <message>
        <source>请导入供电点坐标配置!</source>
        <translation>Please import the current-point coordinates!</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>CH%1</source>
        <translation>CH%1</translation>
    </message>
    <message>
        <source>/%1</source>
        <translation>/%1</translation>
    </message>
    <message>
        <source>保存SIP参数</source>
        <translation>Save SIP parameters</translation>
    </message>
    <message>
        <source>打开SIP参数</source>
        <translation>Open SIP parameters</translation>
    </message>
    <message>
        <source>SPM文件 (*.SPM)</source>
        <translation>SPM Files (*.SPM)</translation>
    </message>
    <message>
        <source>文件%1打开失败！</source>
        <translation>The file %1 could not be opened!</translation>
    </message>
    <message>
        <source>参数导入成功！</source>
        <translation>Parameters imported!</translation>
    </message>
    <message>
        <source>参数导入失败！</source>
        <translation>Parameter import failed!</translation>
    </message>
    <message>
        <source>参数导入失败！请检查采集站数量是否匹配！</source>
        <translation>Parameter import failed! Check that the number of stations matches!</translation>
    </message>
    <message>
        <source>参数导出成功！</source>
        <translation>Parameters exported!</translation>
    </message>
    <message>
        <source>文件%1写入失败！</source>
        <translation>The file %1 could not be written!</translation>
    </message>
    <message>
        <source>打开配置文件</source>
        <translation>Open configuration file</translation>
    </message>
    <message>
        <source>Text File(*.csv)</source>
        <translation>Text File(*.csv)</translation>
    </message>
    <message>
        <source>文件打开失败！</source>
        <translation>The file could not be opened!</translation>
    </message>
    <message>
        <source>数据为空,请检查导入配置是否正确.</source>
        <translation>No data: check that the imported configuration is right.</translation>
    </message>
    <message>
        <source>导入完成</source>
        <translation>Import complete</translation>
    </message>
    <message>
        <source>请先导入供电点配置!</source>
        <translation>Import the current-point pairs first!</translation>
    </message>
    <message>
        <source>配置文件错误，导入失败！</source>
        <translation>Configuration file error: import failed!</translation>
    </message>
    <message>
        <source>F%1</source>
        <translation>F%1</translation>
    </message>
    <message>
        <source>H%1</source>
        <translation>H%1</translation>
    </message>
    <message>
        <source>P%1</source>
        <translation>P%1</translation>
    </message>
    <message>
        <source>N%1</source>
        <translation>N%1</translation>
    </message>
    <message>
        <source>S1</source>
        <translation>S1</translation>
    </message>
    <message>
        <source>供电点配置为空!</source>
        <translation>No current-point pairs!</translation>
    </message>
    <message>
        <source>供电点坐标配置为空!</source>
        <translation>No current-point coordinates!</translation>
    </message>
    <message>
        <source>电极坐标配置为空!</source>
        <translation>No electrode coordinates!</translation>
    </message>
    <message>
        <source>设备%1第%2通道电极未设置!</source>
        <translation>Electrodes of station %1 channel %2 not set!</translation>
    </message>
    <message>
        <source>设备%1第%2通道电极%3不在电极坐标配置中!</source>
        <translation>Electrode %3 of station %1 channel %2 is not among the electrode coordinates!</translation>
    </message>
    <message>
        <source>设备%1第%2通道的电极位置无法计算装置系数!</source>
        <translation>The electrodes of station %1 channel %2 give no geometric factor!</translation>
    </message>
    <message>
        <source>电流(A)</source>
        <translation>Current (A)</translation>
    </message>
    <message>
        <source>采集站%1第%2通道的电极位置不是有效的数字！</source>
        <translation>Station %1, channel CH%2: an electrode position is not a number!</translation>
    </message>
    <message>
        <source>采集站%1的通道记录为单站SIP的布置（CH3、CH4），阵列的通道布置未知，请检查通道布置！</source>
        <translation>Station %1: the channel record holds the single-station SIP layout (CH3, CH4) and no array layout is known. Check the channel layout!</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>%1为空！</source>
        <translation>%1 is empty!</translation>
    </message>
    <message>
        <source>%1含有无法识别的字符！</source>
        <translation>%1 holds a character that cannot be read!</translation>
    </message>
    <message>
        <source>%1的引号没有结束！</source>
        <translation>%1: a quote is not closed!</translation>
    </message>
    <message>
        <source>第%1列</source>
        <translation>column %1</translation>
    </message>
    <message>
        <source>%1第%2行多出一列：“%3”！</source>
        <translation>%1, row %2 has a column too many: &quot;%3&quot;!</translation>
    </message>
    <message>
        <source>%1：“%2”与第%3行重复！</source>
        <translation>%1: &quot;%2&quot; repeats row %3!</translation>
    </message>
    <message>
        <source>%1缺少%2：供电点%3的%4！</source>
        <translation>%1 lacks %2, the %4 of current point %3!</translation>
    </message>
    <message>
        <source>%1缺少%2：采集站%3第%4通道的%5！</source>
        <translation>%1 lacks %2, the %5 of %4 of station %3!</translation>
    </message>
    <message>
        <source>%1：“%2”不是本测量的采集站！</source>
        <translation>%1: &quot;%2&quot; is no station of this survey!</translation>
    </message>
    <message>
        <source>%1：“%2”不是通道CH1～CH6！</source>
        <translation>%1: &quot;%2&quot; is no channel CH1 to CH6!</translation>
    </message>
    <message>
        <source>%1缺少采集站%2的%3！</source>
        <translation>%1 lacks %3 of station %2!</translation>
    </message>
</context>
<context>
    <name>WdtSipRes</name>
    <message>
        <source>保存文件</source>
        <translation>Saving the file</translation>
    </message>
    <message>
        <source>显示方式:</source>
        <translation>Show as:</translation>
    </message>
    <message>
        <source>  频率组合:</source>
        <translation>  Frequencies:</translation>
    </message>
    <message>
        <source>  叠加算法:</source>
        <translation>  Stacking:</translation>
    </message>
    <message>
        <source>  合格率：0%</source>
        <translation>  Pass rate: 0%</translation>
    </message>
    <message>
        <source>误差设置</source>
        <translation>Error settings</translation>
    </message>
    <message>
        <source>保存采集结果</source>
        <translation>Save results</translation>
    </message>
    <message>
        <source>数据表格</source>
        <translation>Data table</translation>
    </message>
    <message>
        <source>空间视图</source>
        <translation>Space view</translation>
    </message>
    <message>
        <source>多频组合计算</source>
        <translation>Composed</translation>
    </message>
    <message>
        <source>单频计算</source>
        <translation>Single frequency</translation>
    </message>
    <message>
        <source>平均法</source>
        <translation>Average</translation>
    </message>
    <message>
        <source>相关加权法</source>
        <translation>Coherence weighted</translation>
    </message>
    <message>
        <source>  合格率：%1%</source>
        <translation>  Pass rate: %1%</translation>
    </message>
    <message>
        <source>保存SRS文件</source>
        <translation>Save SRS</translation>
    </message>
    <message>
        <source>SRS文件 (*.SRS)</source>
        <translation>SRS Files (*.SRS)</translation>
    </message>
    <message>
        <source>文件保存成功！</source>
        <translation>File saved.</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>文件%1写入失败！</source>
        <translation>Writing file %1 failed!</translation>
    </message>
    <message>
        <source>文件%1打开失败！</source>
        <translation>Opening file %1 failed!</translation>
    </message>
    <message>
        <source>结果中没有电场通道（或频点），SRS文件未保存：这样的文件无法再读入。</source>
        <translation>The result has no electric channel (or no frequency): no SRS file was saved, as such a file could not be read again.</translation>
    </message>
</context>
<context>
    <name>WdtStationPos</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>WdtMonitorCh</name>
    <message>
        <source>通道号</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>均方差</source>
        <translation>Std. dev.</translation>
    </message>
    <message>
        <source>最小值</source>
        <translation>Minimum</translation>
    </message>
    <message>
        <source>最大值</source>
        <translation>Maximum</translation>
    </message>
</context>
<context>
    <name>WdtMonitorTs</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>显示选择</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>通道1-Hx</source>
        <translation>Ch1-Hx</translation>
    </message>
    <message>
        <source>通道2-Hy</source>
        <translation>Ch2-Hy</translation>
    </message>
    <message>
        <source>通道3-Hz</source>
        <translation>Ch3-Hz</translation>
    </message>
    <message>
        <source>通道4-Ex</source>
        <translation>Ch4-Ex</translation>
    </message>
    <message>
        <source>通道5-Ey</source>
        <translation>Ch5-Ey</translation>
    </message>
    <message>
        <source>通道6</source>
        <translation>Ch6</translation>
    </message>
    <message>
        <source>通道%1</source>
        <translation>Ch%1</translation>
    </message>
    <message>
        <source>采集站</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>  采样率</source>
        <translation>  Sample rate</translation>
    </message>
    <message>
        <source>  起始点</source>
        <translation>  Start point</translation>
    </message>
    <message>
        <source>实时</source>
        <translation>Live</translation>
    </message>
    <message>
        <source>  显示长度</source>
        <translation>  Show length</translation>
    </message>
    <message>
        <source>开  始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>暂  停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>恢  复</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>1024</source>
        <translation>1024</translation>
    </message>
</context>
<context>
    <name>WidgetDevList</name>
    <message>
        <source>选中所有</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>取消选中</source>
        <translation>Unselect</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>(选中</source>
        <translation>(selected </translation>
    </message>
    <message>
        <source>台, 共</source>
        <translation>, total </translation>
    </message>
    <message>
        <source>台)</source>
        <translation>)</translation>
    </message>
</context>
<context>
    <name>WidgetExport</name>
    <message>
        <source>导出数据</source>
        <translation>Export data</translation>
    </message>
    <message>
        <source>打开所在目录</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>导出文件名:</source>
        <translation>Export file name:</translation>
    </message>
    <message>
        <source>选择导出目录</source>
        <translation>Choose export folder</translation>
    </message>
    <message>
        <source>导出结果</source>
        <translation>Export result</translation>
    </message>
    <message>
        <source>恭喜：导出成功!</source>
        <translation>Export succeeded!</translation>
    </message>
    <message>
        <source>Sorry：导出失败!</source>
        <translation>Sorry: export failed!</translation>
    </message>
    <message>
        <source>错误原因:</source>
        <translation> Reason: </translation>
    </message>
    <message>
        <source>请选择导出文件夹</source>
        <translation>Choose the export folder</translation>
    </message>
</context>
<context>
    <name>WidgetFileBtn</name>
    <message>
        <source>请选择文件</source>
        <translation>Choose a file</translation>
    </message>
    <message>
        <source>选择文件</source>
        <translation>Choose file</translation>
    </message>
    <message>
        <source>选择目录</source>
        <translation>Choose folder</translation>
    </message>
    <message>
        <source>选择文件夹</source>
        <translation>Choose a folder</translation>
    </message>
</context>
<context>
    <name>CJobFiles</name>
    <message>
        <source>仪器%1目录%2下共有%3个文件，已刷新%4个。</source>
        <translation>Station %1, folder %2: %3 files, %4 listed.</translation>
    </message>
    <message>
        <source>共%1个文件，已下载%2个。 正在下载仪器%3的文件%4...</source>
        <translation>%1 files, %2 downloaded. Downloading file %4 of station %3...</translation>
    </message>
    <message>
        <source>文件%1已存在，取消下载！</source>
        <translation>File %1 exists: not downloaded!</translation>
    </message>
    <message>
        <source>创建文件%1失败！</source>
        <translation>File %1 could not be created!</translation>
    </message>
    <message>
        <source>文件%1下载失败！</source>
        <translation>File %1 could not be downloaded!</translation>
    </message>
    <message>
        <source>文件下载完成！共%1个文件，下载成功%2个。</source>
        <translation>Download finished! %1 files, %2 downloaded.</translation>
    </message>
    <message>
        <source>文件下载完成！共%1个文件，下载成功%2个，下载失败%3个。</source>
        <translation>Download finished! %1 files, %2 downloaded, %3 failed.</translation>
    </message>
    <message>
        <source>文件下载已中断！共%1个文件，完整下载%2个。</source>
        <translation>Download interrupted! %1 files, %2 downloaded whole.</translation>
    </message>
    <message>
        <source>未选择下载目录！</source>
        <translation>No download folder chosen!</translation>
    </message>
    <message>
        <source>文件名%1不合法，取消下载！</source>
        <translation>File name %1 is not allowed: not downloaded!</translation>
    </message>
    <message>
        <source>文件%1过大，取消下载！</source>
        <translation>File %1 is too large: not downloaded!</translation>
    </message>
    <message>
        <source>%1:共%2个文件，已成功处理%3个。</source>
        <translation>%1: %2 files, %3 done.</translation>
    </message>
    <message>
        <source>文件名%1不合法，未发送！</source>
        <translation>File name %1 is not allowed: not sent!</translation>
    </message>
    <message>
        <source>%1 文件名不合法、未发送：%2</source>
        <translation>%1 Names not allowed, not sent: %2</translation>
    </message>
    <message>
        <source>发送完成</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>删除文件</source>
        <translation>Delete files</translation>
    </message>
</context>
</TS>